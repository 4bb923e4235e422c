import { readFileSync } from 'node:fs'
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

// The web application service's origin and the page's own settings (page_* in
// config/settings.json, as a JSON file) are fixed when the page is built; CMake passes
// them. Only these two reach the bundle.
const apiBase = process.env.TAVO_API_BASE ?? ''
const settingsFile = process.env.TAVO_PAGE_SETTINGS_FILE
const pageSettings = (settingsFile ? JSON.parse(readFileSync(settingsFile, 'utf8')) : {}) as Record<string, string>

export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  define: {
    __TAVO_API_BASE__: JSON.stringify(apiBase),
    __TAVO_PAGE_SETTINGS__: JSON.stringify(pageSettings),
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
