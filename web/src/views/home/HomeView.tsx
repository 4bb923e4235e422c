import { useModel } from '../../model'
import { ActionRow, CurrentConfigBox } from './ClientSettings'
import { ConnectionMethods } from './ConnectionMethods'
import { FirstRunGuide, FreeUserLine } from './Guide'
import { StepCards, ToolCard } from './LaunchTile'
import { ConnectionDetails, DefaultModelBox } from './ModelPicker'

/** The advanced edition's home: where a tool is connected and launched. */
export function HomeView() {
  const { tool, tools, launcher, account } = useModel()
  const installed = tools.setup[tool].installed
  return (
    <div className="flex flex-col gap-3">
      <FirstRunGuide />
      <FreeUserLine />
      <ToolCard />
      <StepCards />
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
