// The page for an address of no route, shown when asked for by name ("/404.html").
export function NotFound() {
  return (
    <div
      className="flex h-screen flex-col items-center justify-center text-center"
      style={{
        fontFamily:
          'system-ui, "Segoe UI", Roboto, Helvetica, Arial, sans-serif, "Apple Color Emoji", "Segoe UI Emoji"',
      }}
    >
      <div>
        <h1 className="not-found-code inline-block align-top">404</h1>
        <div className="inline-block">
          <h2 className="not-found-text">This page could not be found.</h2>
        </div>
      </div>
    </div>
  );
}
