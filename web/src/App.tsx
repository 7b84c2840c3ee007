import { NotFound } from './NotFound';
import { RootLayout } from './RootLayout';
import { Router, useLocation, type Location } from './router';
import { RouteFrame } from './screens/RouteFrame';
import { SplashScreen } from './screens/SplashScreen';

function Route() {
  const { path } = useLocation();
  switch (path) {
    case '/':
      return <SplashScreen />;
    case '/pre_start':
    case '/key_check':
    case '/generate_keys':
    case '/starter':
      return <RouteFrame route={path} />;
    default:
      return <NotFound />;
  }
}

export function App({ initial }: { initial: Location }) {
  return (
    <Router initial={initial}>
      <RootLayout>
        <Route />
      </RootLayout>
    </Router>
  );
}
