// Build-time entry: the first frame of each route document.
import { renderToString } from 'react-dom/server';

import { App } from './App';

export function renderRoute(path: string): string {
  return renderToString(<App initial={{ path, search: '' }} />);
}
