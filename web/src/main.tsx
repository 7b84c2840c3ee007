import './theme/styles.css';

import { hydrateRoot } from 'react-dom/client';

import { App } from './App';
import { currentLocation } from './router';

// Takes over the prerendered first frame of this document.
hydrateRoot(document.getElementById('root')!, <App initial={{ path: currentLocation().path, search: '' }} />);
