import type { Browser } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { callsOf, sentEvents, signedInAdvanced, startApp, toast } from './app'
import { launchChromium, type OpenOptions, type Reply } from './harness'

let browser: Browser
beforeAll(async () => {
  browser = await launchChromium()
})
afterAll(() => browser?.close())

const start = (options: Partial<OpenOptions> = {}) => startApp(browser, options)
type Opened = Awaited<ReturnType<typeof start>>

const detected = (installed: Record<string, boolean>): Reply => ({
  ok: ['codex', 'workbuddy', 'claude'].map((id) => ({ id, installed: installed[id] ?? false })),
})
const codexCheck = (installed: boolean, current: string | null, latest = '26.2.0'): Reply => ({
  ok: { installed, currentVersion: current, latestVersion: latest, available: !installed || current !== latest },
})
const checkFailed: Reply = { err: '读取 Codex 版本信息失败，所有来源均不可用：127.0.0.1: 连接失败' }
const toolStatus = (opened: Opened) => opened.page.getByTestId('tool-status').textContent()

// From here on the page's time moves only when the test says so.
async function holdTime(opened: Opened) {
  await opened.page.clock.pauseAt((await opened.page.evaluate(() => Date.now())) + 1_000)
}

describe('the install task', () => {
  it('shows the progress, cannot be cancelled and asks again until the tool is seen installed', async () => {
    const opened = await start({
      storage: signedInAdvanced,
      fakeClock: true,
      replies: {
        detect_clients: detected({}),
        // The start, then the install's follow-ups: three failures before it is seen.
        check_codex_update: [codexCheck(false, null), codexCheck(false, null), checkFailed, checkFailed, checkFailed, codexCheck(true, '26.2.0')],
        install_or_update_codex: { hold: true, records: [{ stage: 'preparing', percent: null }, { stage: 'downloading', percent: 0 }, { stage: 'downloading', percent: 42 }] },
      },
    })
    const { page } = opened
    await expect.poll(() => toolStatus(opened)).toBe('未安装 · 可以点启动预览')
    await holdTime(opened)

    await page.getByRole('button', { name: '安装', exact: true }).click()
    const installStep = page.getByRole('button', { name: /^安装/ }).filter({ hasText: '下载中…' })
    await installStep.getByText('42%').waitFor()
    expect(await page.getByRole('button', { name: '安装', exact: true }).isDisabled()).toBe(true)
    expect(await callsOf(opened, 'install_or_update_codex')).toEqual([{ onProgress: { __tavoChannel: expect.any(Number) } }])
    await installStep.getByRole('button', { name: '取消' }).click()
    await toast(opened).getByText('任务正在进行，暂不能取消').waitFor()

    await opened.answerHeld('install_or_update_codex', { records: [{ stage: 'complete', percent: 100 }], ok: null })
    await expect.poll(() => callsOf(opened, 'check_codex_update')).toHaveLength(2)
    await page.clock.runFor(5_900)
    expect(await callsOf(opened, 'check_codex_update')).toHaveLength(5)
    expect(await toolStatus(opened)).toBe('未安装 · 可以点启动预览')
    // The fourth follow-up, six seconds after the installer ended, sees it.
    await page.clock.runFor(100)
    await toast(opened).getByText('Codex 已是最新版本 v26.2.0').waitFor()
    expect(await callsOf(opened, 'check_codex_update')).toHaveLength(6)
    await expect.poll(() => toolStatus(opened)).toBe('就绪')
    await page.getByRole('navigation', { name: '工具' }).getByText('v26.2.0').waitFor()
    await expect.poll(() => sentEvents(opened)).toEqual([{ type: 'install_ok', tool: 'codex' }])
    expect(opened.problems).toEqual([])
  })

  it('keeps the failure on the step and in the basic panel until the next task', async () => {
    const failure = '下载 Codex 失败：应用内下载连接失败（Could not connect to server）'
    const opened = await start({
      replies: {
        detect_clients: detected({}),
        check_codex_update: codexCheck(false, null),
        install_or_update_codex: { hold: true, records: [{ stage: 'downloading', percent: 30.4 }] },
      },
    })
    const { page } = opened
    await page.getByRole('button', { name: '安装 / 更新' }).click()
    await page.getByRole('button', { name: '安装中 30%' }).waitFor()
    expect(await page.getByRole('progressbar', { name: '任务进度' }).getAttribute('aria-valuenow')).toBe('30')
    // Every other action of the panel waits for the task.
    expect(await page.getByRole('button', { name: '清除配置' }).isDisabled()).toBe(true)

    await opened.answerHeld('install_or_update_codex', { err: failure })
    await toast(opened).getByText(failure).waitFor()
    await page.getByRole('alert').getByText('操作未完成，请根据错误提示处理后重试。').waitFor()
    await expect.poll(() => sentEvents(opened)).toEqual([{ type: 'install_fail', tool: 'codex', detail: failure }])

    await page.getByRole('button', { name: '高级版' }).click()
    await page.getByText('网络中断 · 重试 →').waitFor()
  })

  it('offers no install, update check or uninstall of its own for WorkBuddy', async () => {
    const opened = await start({
      storage: { ...signedInAdvanced, 'tv:tool': '"workbuddy"' },
      replies: {
        detect_clients: detected({ codex: true, workbuddy: true }),
        uninstall_client: { err: 'WorkBuddy 请到「应用程序」或系统设置里手动卸载。' },
      },
    })
    const { page } = opened
    await page.getByRole('button', { name: '检查更新' }).click()
    await toast(opened).getByText('WorkBuddy 暂不支持检查更新').waitFor()
    await page.getByRole('button', { name: '卸载', exact: true }).click()
    await page.getByRole('button', { name: '确认卸载' }).click()
    await toast(opened).getByText('卸载 WorkBuddy 失败：WorkBuddy 请到「应用程序」或系统设置里手动卸载。').waitFor()
    expect(await callsOf(opened, 'uninstall_client')).toEqual([{ clientId: 'workbuddy' }])
  })
})

describe('the action row', () => {
  it('checks for an update, then uninstalls after a confirmation that closes the clearing one', async () => {
    const removed = ['/Users/lin/Applications/Codex.app', '/Users/lin/.codex/zh-cn-pack']
    const opened = await start({
      storage: signedInAdvanced,
      replies: {
        detect_clients: [detected({ codex: true }), detected({ codex: true }), detected({})],
        check_codex_update: [codexCheck(true, '26.1.3', '26.1.3'), codexCheck(true, '26.1.3', '26.1.3'), codexCheck(true, '26.1.3', '26.2.0')],
        uninstall_client: [{ ok: { clientId: 'codex', removed: [], notes: [] } }, { ok: { clientId: 'codex', removed, notes: ['账号与配置（~/.codex）保留，重新安装后可直接用'] } }],
      },
    })
    const { page } = opened
    await page.getByText('就绪').waitFor()
    await page.getByRole('button', { name: '检查更新' }).click()
    await page.getByRole('button', { name: '已是最新' }).waitFor()
    await page.getByRole('button', { name: '检查更新' }).waitFor()
    await page.getByRole('button', { name: '检查更新' }).click()
    await toast(opened).getByText('发现新版本 26.2.0').waitFor()
    await page.getByRole('button', { name: '发现新版本 26.2.0' }).waitFor()
    await page.getByTitle('更新到 26.2.0').waitFor()

    await page.getByRole('button', { name: '清除配置' }).click()
    await page.getByRole('button', { name: '卸载', exact: true }).click()
    expect(await page.getByRole('button', { name: '确认清除' }).count()).toBe(0)
    await page.getByRole('button', { name: '确认卸载' }).click()
    // Still detected afterwards: it says so and keeps the tool installed.
    await toast(opened).getByText('卸载未完成，系统里仍能检测到 Codex').waitFor()
    await page.getByText('就绪').waitFor()

    await page.getByRole('button', { name: '卸载', exact: true }).click()
    await page.getByRole('button', { name: '确认卸载' }).click()
    await toast(opened)
      .getByText(`Codex 已卸载 · 已删除：${removed.join('，')}；账号与配置（~/.codex）保留，重新安装后可直接用`)
      .waitFor()
    await expect.poll(() => toolStatus(opened)).toBe('未安装 · 可以点启动预览')
    expect(await callsOf(opened, 'uninstall_client')).toEqual([{ clientId: 'codex' }, { clientId: 'codex' }])
  })
})

describe('the Claude Desktop mirror line', () => {
  it('names the package the mirror offers while Claude Desktop is not installed', async () => {
    const opened = await start({ storage: { ...signedInAdvanced, 'tv:tool': '"claude"' } })
    const { page } = opened
    await page.getByText('官方安装包 v1.3.0 · 140 MB').waitFor()
    await page.getByText('社区镜像 · 国内可直连').waitFor()
    await page.getByRole('button', { name: '下载', exact: true }).waitFor()
    expect(opened.problems).toEqual([])
  })
})
