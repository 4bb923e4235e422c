/** The page's built-in outside addresses and contact, fixed when the page is built. */
const setting = (name: string) => __TAVO_PAGE_SETTINGS__[name] ?? ''

export const links = {
  eventsPage: setting('events_url'),
  cardShopTopUp: setting('card_shop_topup_url'),
  /** The official account vendor's sign-up page. */
  openAiSignUp: setting('openai_signup_url'),
  /** A phone-number verification service's goods page on the card-shop platform. */
  smsGoods: setting('sms_goods_url'),
  proxyShops: [
    { name: setting('proxy_shop_1_name'), url: setting('proxy_shop_1_url') },
    { name: setting('proxy_shop_2_name'), url: setting('proxy_shop_2_url') },
  ],
}

/** The card shop's page for a goods key (a card id or "topup{amount}"), else its main page. */
export function shopPage(goodsKey: string): string {
  return setting(`card_shop_goods_${goodsKey}`) || setting('card_shop_url')
}

/** The support contact number on the messaging service. */
export const feedbackNumber = setting('feedback_qq')
