import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// The built files go where the program's build embeds them from (MV_WEB_OUT), else to dist/.
export default defineConfig({
  plugins: [react()],
  base: '/',
  // The prerender bundle carries its libraries, so it runs from any folder.
  ssr: { noExternal: true },
  build: {
    outDir: process.env.MV_WEB_OUT ?? 'dist',
    emptyOutDir: true,
    assetsDir: 'static',
    // The window runs one engine: no legacy bundle, no inline data for images.
    target: 'es2022',
    assetsInlineLimit: 0,
  },
});
