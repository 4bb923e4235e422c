import { FailureBoundary } from '../../frame/FailureBoundary'
import { useModel } from '../../model'
import { AnnouncementBar } from './AnnouncementBar'
import { ActionRow, CurrentConfigBox } from './ClientSettings'
import { ConnectionMethods } from './ConnectionMethods'
import { FirstRunGuide, FreeUserLine } from './Guide'
import { StepCards, ToolCard } from './LaunchTile'
import { MirrorLine } from './MirrorLine'
import { ConnectionDetails, DefaultModelBox } from './ModelPicker'

/** The advanced edition's home: where a tool is connected and launched. */
export function HomeView() {
  const { tool, tools, launcher, account } = useModel()
  const installed = tools.setup[tool].installed
  return (
    <div className="flex flex-col gap-3">
      {/* Announcements never report failures: a bar that fails is simply not there. */}
      <FailureBoundary fallback={() => null}>
        <AnnouncementBar />
      </FailureBoundary>
      <FirstRunGuide />
      <FreeUserLine />
      <ToolCard />
      <StepCards />
      <MirrorLine />
      <ConnectionMethods />
      {installed && launcher.methods[tool] === 'sub' && account.signedIn && (
        <>
          <DefaultModelBox />
          <ConnectionDetails />
        </>
      )}
      <CurrentConfigBox />
      {installed && <ActionRow />}
    </div>
  )
}
