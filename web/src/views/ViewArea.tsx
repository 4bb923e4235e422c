import { useModel } from '../model'
import { BackButton } from '../ui/pieces'
import { AccountsView } from './AccountsView'
import { ApiView } from './ApiView'
import { HomeView } from './home/HomeView'
import { ProxyView } from './ProxyView'

/** The advanced edition's content: one view, re-created whenever the view or the tool changes. */
export function ViewArea() {
  const { view, tool, openView } = useModel()
  return (
    <div key={`${view}:${tool}`} className="view-enter mx-auto w-full max-w-[560px] px-4 py-5">
      {view !== 'home' && <BackButton onBack={() => openView('home')} />}
      {view === 'home' && <HomeView />}
      {view === 'api' && <ApiView />}
      {view === 'proxy' && <ProxyView />}
      {view === 'accounts' && <AccountsView />}
    </div>
  )
}
