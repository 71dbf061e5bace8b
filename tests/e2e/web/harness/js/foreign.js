new Promise(resolve => {
  const foreign = document.createElement('script');
  foreign.src = %s;
  foreign.onload = () => resolve('loaded');
  foreign.onerror = () => resolve('refused');
  document.head.appendChild(foreign);
  const inline = document.createElement('script');
  inline.textContent = 'window.__inlineRan = true;';
  document.head.appendChild(inline);
})
