/** The product's name: the window title, the page title and the name the views show. */
export const productName = 'CorvelSkiffwell'
