import type { DesktopRelease } from '../announcements/release'

/** Covers the whole window while the running version is no longer supported; it cannot be closed. */
export function ForcedUpdateDialog({ version, release, onDownload }: { version: string; release: DesktopRelease; onDownload: () => void }) {
  const target = release.latestVersion ?? release.minVersion
  return (
    <div className="fixed inset-0 z-[55] flex items-center justify-center bg-black/50 backdrop-blur-md">
      <div
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="forced-update-heading"
        className="w-80 rounded-3xl bg-white p-6 text-center shadow-2xl dark:bg-neutral-900"
      >
        <span aria-hidden="true" className="mx-auto flex size-12 items-center justify-center rounded-full bg-emerald-100 text-[22px] font-bold text-emerald-600 dark:bg-emerald-500/20">
          ↑
        </span>
        <h2 id="forced-update-heading" className="mt-3 text-lg font-semibold">
          需要更新到 v{target}
        </h2>
        <p className="mt-2 text-[13px] text-neutral-600 dark:text-neutral-300">
          当前版本 v{version} 已停止支持{release.updateNote ? `：${release.updateNote}` : '，请下载最新版本后继续使用。'}
        </p>
        <button
          type="button"
          autoFocus
          onClick={onDownload}
          className="mt-5 h-10 w-full rounded-full bg-neutral-900 text-[14px] font-medium text-white dark:bg-white dark:text-neutral-900"
        >
          下载新版本
        </button>
      </div>
    </div>
  )
}
