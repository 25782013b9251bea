(() => {
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  for (const node of nodes) {
    const t = node.nodeValue;
    if (t.trim().length > 1) node.nodeValue = t + " " + t.slice(0, Math.ceil(0.6 * t.length));
  }
  return nodes.length;
})()
