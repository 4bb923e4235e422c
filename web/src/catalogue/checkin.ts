/** The seven days of the check-in cycle as the points card shows them. */

export type CheckinDayState = 'done' | 'next' | 'later'

export interface CheckinDay {
  day: number
  points: number
  state: CheckinDayState
}

export function checkinDays(cycle: number[], streak: number, checkedToday: boolean): CheckinDay[] {
  return Array.from({ length: 7 }, (_, index) => {
    const day = index + 1
    const state: CheckinDayState = day <= streak ? 'done' : !checkedToday && day === streak + 1 ? 'next' : 'later'
    return { day, points: cycle[index] ?? 1, state }
  })
}
