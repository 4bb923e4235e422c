import { ViewBoundary } from '../frame/FailureBoundary'
import { useModel } from '../model'
import { BackButton } from '../ui/pieces'
import { AccountsView } from './AccountsView'
import { ApiView } from './ApiView'
import { HomeView } from './home/HomeView'
import { ProxyView } from './ProxyView'
import { AccountView } from './account/AccountView'
import { SignInView } from './account/SignInForm'
import { PlansView } from './plans/PlansView'
import { PointsView } from './points/PointsView'
import { PricingView } from './PricingView'

/** The advanced edition's content: one view (the layout re-creates it whenever the view or the tool changes). */
export function ViewArea() {
  const { view, openView, account } = useModel()
  return (
    <div data-view={view} className="view-enter mx-auto w-full max-w-[560px] px-4 py-5">
      {view !== 'home' && <BackButton onBack={() => openView('home')} />}
      <ViewBoundary>
        {view === 'home' && <HomeView />}
        {view === 'api' && <ApiView />}
        {view === 'proxy' && <ProxyView />}
        {view === 'accounts' && <AccountsView />}
        {view === 'login' && <SignInView />}
        {view === 'account' && (account.signedIn ? <AccountView /> : <SignInView inPlace />)}
        {view === 'points' && (account.signedIn ? <PointsView /> : <SignInView inPlace />)}
        {view === 'plans' && <PlansView />}
        {view === 'pricing' && <PricingView />}
      </ViewBoundary>
    </div>
  )
}
