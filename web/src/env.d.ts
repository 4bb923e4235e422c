declare const __TAVO_API_BASE__: string
declare const __TAVO_PAGE_SETTINGS__: Record<string, string>
