import { describe, expect, it } from 'vitest'
import { checkinDays } from './checkin'

const cycle = [1, 1, 2, 2, 3, 3, 5]
const states = (streak: number, checkedToday: boolean) => checkinDays(cycle, streak, checkedToday).map((day) => day.state[0]).join('')

describe('the check-in row', () => {
  it.each([
    [0, false, 'nllllll'],
    [3, true, 'dddllll'],
    [3, false, 'dddnlll'],
    [7, false, 'ddddddd'],
  ])('with a streak of %d and today checked %s reads %s', (streak, checkedToday, shown) => {
    expect(states(streak, checkedToday)).toBe(shown)
  })

  it('is worth the cycle day by day, 1 where the cycle has no entry', () => {
    expect(checkinDays(cycle, 0, false).map((day) => day.points)).toEqual(cycle)
    expect(checkinDays([4, 4], 0, false).map((day) => day.points)).toEqual([4, 4, 1, 1, 1, 1, 1])
  })
})
