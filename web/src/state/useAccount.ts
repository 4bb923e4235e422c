import { useCallback, useMemo, useRef, useState } from 'react'
import { findCard, holdsProCard, tierOf, type Catalogue } from '../catalogue/offers'
import type { ShowToast } from '../frame/useToast'
import { monthDay } from '../lib/format'
import type { Account, LedgerEntry, Order } from '../service/records'
import { isDroppedAnswer, showFailure } from '../service/request'
import type { Service } from '../service/service'
import { usePersistentState } from '../storage/usePersistentState'

export interface User {
  id: string
  nickname: string
  email: string
  since: string
}

export interface Gateway {
  apiKey: string
  apiBase: string
  gatewayError: string
}

const noGateway: Gateway = { apiKey: '', apiBase: '', gatewayError: '' }

const currentTime = () => new Date()

/**
 * The signed-in customer as the page knows it: kept in local storage, refreshed from every
 * answer that carries an account.
 */
export function useAccount(service: Service, catalogue: Catalogue, showToast: ShowToast, now: () => Date = currentTime) {
  const [user, setUser] = usePersistentState<User | null>('user', null)
  const [points, setPoints] = usePersistentState('points', 20)
  const [serverPaid, setServerPaid] = usePersistentState('serverPaid', 0)
  const [subscribed, setSubscribed] = usePersistentState('subscribed', false)
  const [subPlan, setSubPlan] = usePersistentState('subPlan', '')
  const [subExpire, setSubExpire] = usePersistentState('subExpire', '')
  const [gateway, setGateway] = useState<Gateway>(noGateway)
  const [orders, setOrders] = useState<Order[]>([])
  const [entries, setEntries] = useState<LedgerEntry[]>([])
  const [checkin, setCheckin] = useState({ streak: 0, checkedToday: false, inviteCode: '' })
  const checkingIn = useRef(false)

  const readLedger = useCallback(() => {
    service.ledger().then(
      (ledger) => {
        if (ledger.entries) setEntries(ledger.entries)
        if (ledger.orders) setOrders(ledger.orders)
      },
      () => {},
    )
  }, [service])

  const applyAccount = useCallback(
    (account: Account) => {
      setGateway({ apiKey: account.apiKey, apiBase: account.apiBase, gatewayError: account.gatewayError })
      setCheckin({ streak: account.streak, checkedToday: account.checkedToday, inviteCode: account.inviteCode })
      readLedger()
      setUser({ id: account.id, nickname: account.nickname, email: account.email, since: account.since })
      setPoints(account.points)
      setServerPaid(account.totalPaid)
      const expiry = account.subExpire ? new Date(account.subExpire) : null
      if (account.subPlan && expiry && !Number.isNaN(expiry.getTime()) && expiry.getTime() > now().getTime()) {
        setSubPlan(account.subPlan)
        setSubExpire(monthDay(expiry))
        setSubscribed(true)
      } else {
        setSubPlan('')
        setSubExpire('')
        setSubscribed(false)
      }
    },
    [readLedger, setUser, setPoints, setServerPaid, setSubPlan, setSubExpire, setSubscribed, now],
  )

  /**
   * Asks who is signed in; an answer that comes after `stillWanted` turned false is left
   * aside, and a failure changes nothing. Rejects only when the session changed meanwhile,
   * so that nothing that follows the restore happens either.
   */
  const restore = useCallback(
    async (stillWanted: () => boolean = () => true): Promise<void> => {
      let answer
      try {
        answer = await service.me()
      } catch (reason) {
        if (isDroppedAnswer(reason)) throw reason
        return
      }
      if (!stillWanted()) return
      if (answer.account) applyAccount(answer.account)
      else setUser(null)
    },
    [service, applyAccount, setUser],
  )

  const checkIn = useCallback(async () => {
    if (checkingIn.current || checkin.checkedToday) return
    checkingIn.current = true
    try {
      const answer = await service.checkin()
      if (answer.account) applyAccount(answer.account)
      showToast(`签到成功 · 第 ${answer.day} 天 +${answer.gain}`)
    } catch (reason) {
      showFailure(reason, showToast)
    } finally {
      checkingIn.current = false
    }
  }, [service, applyAccount, showToast, checkin.checkedToday])

  /** A new nickname for this page only: the next account from the service brings its own back. */
  const renameLocally = useCallback(
    (nickname: string) => setUser((current) => (current ? { ...current, nickname } : current)),
    [setUser],
  )

  /** Holds a bought card until the service's account says otherwise. */
  const holdCard = useCallback(
    (planId: string, expiry: Date) => {
      setSubPlan(planId)
      setSubExpire(monthDay(expiry))
      setSubscribed(true)
    },
    [setSubPlan, setSubExpire, setSubscribed],
  )

  /** Forgets the customer locally; the balance and card stay until the next account arrives. */
  const forget = useCallback(() => {
    setUser(null)
    setEntries([])
    setOrders([])
    setCheckin({ streak: 0, checkedToday: false, inviteCode: '' })
    setGateway(noGateway)
    setServerPaid(0)
  }, [setUser, setServerPaid])

  return useMemo(() => {
    const orderTotal = Math.round(orders.reduce((sum, order) => sum + order.amount, 0) * 10) / 10
    const totalPaid = Math.max(serverPaid, orderTotal)
    const tier = tierOf(catalogue, totalPaid)
    return {
      user,
      signedIn: user !== null,
      points,
      subscribed,
      subPlan,
      subExpire,
      heldCard: subscribed ? findCard(catalogue, subPlan) : undefined,
      proCard: holdsProCard(catalogue, subscribed, subPlan),
      gateway,
      orders,
      entries,
      checkin,
      totalPaid,
      tier,
      trialUsed: orders.some((order) => order.planId === 'deepseek'),
      applyAccount,
      restore,
      forget,
      checkIn,
      renameLocally,
      holdCard,
    }
  }, [user, points, subscribed, subPlan, subExpire, gateway, orders, entries, checkin, serverPaid, catalogue, applyAccount, restore, forget, checkIn, renameLocally, holdCard])
}

export type AccountState = ReturnType<typeof useAccount>
