(() => {
  const root = document.documentElement;
  const W = root.clientWidth;
  const darkPage = matchMedia("(prefers-color-scheme: dark)").matches &&
    String(getComputedStyle(root).colorScheme).includes("dark");
  const CONTROLS = new Set(["BUTTON", "INPUT", "SELECT", "TEXTAREA", "IMG", "A"]);
  const OUT_OF_FLOW = new Set(["absolute", "fixed", "sticky"]);

  const luminance = (text) => {
    const runs = String(text).match(/[0-9.]+/g);
    if (!runs) return null;
    const [r, g, b, a] = runs.map(Number);
    if (a === 0) return null;
    const channel = (v) => {
      v = v / 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const background = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const l = luminance(getComputedStyle(e).backgroundColor);
      if (l !== null) return l;
    }
    return darkPage ? 0 : 1;
  };
  const nameOf = (el) => {
    let name = el.tagName.toLowerCase();
    if (el.id) name += "#" + el.id;
    if (typeof el.className === "string" && el.className !== "")
      name += "." + el.className.trim().split(/\s+/).join(".");
    return name;
  };
  const textBox = (texts) => {
    let box = null;
    for (const node of texts) {
      const range = document.createRange();
      range.selectNodeContents(node);
      const r = range.getBoundingClientRect();
      box = box ? { left: Math.min(box.left, r.left), top: Math.min(box.top, r.top),
                    right: Math.max(box.right, r.right), bottom: Math.max(box.bottom, r.bottom) }
                : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    }
    return box;
  };

  const messages = [];
  const candidates = [];
  for (const el of document.body.querySelectorAll("*")) {
    const rect = el.getBoundingClientRect();
    const style = getComputedStyle(el);
    if (rect.width === 0 || rect.height === 0 || style.visibility === "hidden" || style.display === "none") continue;
    const name = nameOf(el);

    if (rect.right > W + 1)
      messages.push("overflow 넘침: " + name + " 오른쪽 끝 " + Math.round(rect.right) + "px > 화면 폭 " + W + "px");

    const across = style.overflow === "hidden" || style.overflowX === "hidden" || style.overflowX === "clip" ||
      style.textOverflow === "ellipsis";
    const down = style.overflow === "hidden" || style.overflowY === "hidden" || style.overflowY === "clip";
    if ((el.textContent || "").trim() !== "" &&
        ((across && el.scrollWidth > el.clientWidth + 1) || (down && el.scrollHeight > el.clientHeight + 2)))
      messages.push("truncation 잘림: " + name + " 글 " + el.scrollWidth + "x" + el.scrollHeight + "px > 칸 " +
        el.clientWidth + "x" + el.clientHeight + "px");

    const texts = Array.from(el.childNodes).filter((c) => c.nodeType === Node.TEXT_NODE && c.nodeValue.trim() !== "");
    const ownText = texts.length > 0;
    if (ownText) {
      const fg = luminance(style.color);
      if (fg !== null) {
        const bg = background(el);
        const ratio = (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05);
        if (ratio < 1.6) messages.push("contrast 명암: " + name + " 글자와 배경 명암비 " + ratio.toFixed(2));
      }
    }

    const control = CONTROLS.has(el.tagName);
    if (ownText || control) {
      const box = ownText && !control ? textBox(texts)
        : { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
      if (box) candidates.push({ el, name, box, out: OUT_OF_FLOW.has(style.position) });
    }
  }

  const area = (b) => (b.right - b.left) * (b.bottom - b.top);
  for (let i = 0; i < candidates.length; i++) {
    for (let j = i + 1; j < candidates.length; j++) {
      const a = candidates[i], b = candidates[j];
      if (!a.out && !b.out) continue;
      if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
      const ox = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
      const oy = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
      if (ox <= 2 || oy <= 2) continue;
      if (ox * oy > 0.1 * Math.min(area(a.box), area(b.box)))
        messages.push("overlap 겹침: " + a.name + "와 " + b.name + "가 " + Math.round(ox) + "x" + Math.round(oy) + "px 겹침");
    }
  }

  return JSON.stringify(Array.from(new Set(messages)).slice(0, 30));
})()
