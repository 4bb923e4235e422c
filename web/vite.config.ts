import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

// The web application service's origin is fixed when the page is built; CMake passes it
// from the built-in settings. Only this one variable reaches the bundle.
const apiBase = process.env.TAVO_API_BASE ?? ''

export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  define: {
    __TAVO_API_BASE__: JSON.stringify(apiBase),
  },
  build: {
    // The shell serves the page under a strict content security policy: no inline
    // scripts, no data: URLs for assets.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        // The component library and the shell protocol get chunks of their own, so the lazily
        // loaded modules share them with the entry instead of importing the entry itself.
        codeSplitting: {
          groups: [
            { name: 'react', test: /[\\/]node_modules[\\/]react[\\/]/ },
            { name: 'core', test: /[\\/]src[\\/]shell[\\/]core\.ts$/ },
          ],
        },
      },
    },
  },
})
