import './theme/styles.css';

import { hydrateRoot } from 'react-dom/client';

import { App } from './App';
import { currentLocation } from './router';

// Takes over the prerendered first frame of this document. The document names the route it was
// made for: an address of no route is answered with the start document, whose route is "/".
const root = document.getElementById('root')!;
const initial = { path: root.dataset.route || currentLocation().path, search: '' };
hydrateRoot(root, <App initial={initial} />);
