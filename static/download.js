// Makes the application's document download a file itself, with its own cookies: a link
// with the download attribute, clicked. The shell calls this function with `{ url }`, the
// file's address.
(({ url }) => {
  const link = document.createElement('a');
  link.href = url;
  link.download = '';
  link.click();
})
