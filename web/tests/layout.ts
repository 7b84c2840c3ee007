// Layout as a person sees it, as functions that run inside the page (the web suites hand them to
// Chromium, the road suite to the real window), so they use nothing but the document.

// The elements `css` finds that are not seen whole: a point just inside each corner must hit the
// element itself, not the window's outside, a box that clips or scrolls it away, or something
// lying over it.
export function unseenParts(css: string): string[] {
  const problems: string[] = [];
  document.querySelectorAll(css).forEach((element, at) => {
    const r = element.getBoundingClientRect();
    const inset = Math.min(8, r.width / 4, r.height / 4);
    const corners = [
      [r.left + inset, r.top + inset],
      [r.right - inset, r.top + inset],
      [r.left + inset, r.bottom - inset],
      [r.right - inset, r.bottom - inset],
    ];
    const hidden = corners.filter(([x, y]) => {
      const hit = document.elementFromPoint(x!, y!);
      return hit === null || !element.contains(hit);
    });
    if (hidden.length > 0) problems.push(`${css} #${at} (${Math.round(r.top)}..${Math.round(r.bottom)} px) hidden at ${JSON.stringify(hidden)}`);
  });
  return problems;
}

// The boxes of the page that a person would have to scroll: their test ids, else their tags.
export function scrollingBoxes(): string[] {
  return [document.documentElement, ...document.querySelectorAll('body *')]
    .filter((element) => element.scrollHeight > element.clientHeight + 1 && element.clientHeight > 0)
    .filter((element) => element === document.documentElement || /auto|scroll/.test(getComputedStyle(element).overflowY))
    .map((element) => (element as HTMLElement).dataset.testid ?? element.tagName.toLowerCase());
}
