declare const __TAVO_API_BASE__: string
