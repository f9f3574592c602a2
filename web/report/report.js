// Zoom and pan on the report's charts, all charts together: the curves
// are drawn without script; this changes only the time range of each
// plot's viewBox and the time labels under it.
(function () {
  "use strict";
  const plots = Array.from(document.querySelectorAll("svg.plot"));
  if (plots.length === 0) return;
  const SVG = "http://www.w3.org/2000/svg";
  const STEPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200];
  const TICKS = 8;
  const shortest = 0.5;
  const total = Math.max(...plots.map((p) => Number(p.dataset.seconds)));
  let view = { start: 0, end: total };

  function clock(t) {
    const whole = Math.floor(t + 1e-6);
    const pad = (n) => String(n).padStart(2, "0");
    if (whole >= 3600) return `${Math.floor(whole / 3600)}:${pad(Math.floor(whole / 60) % 60)}:${pad(whole % 60)}`;
    const tenths = t - whole;
    if (tenths > 0.05 && whole < 60) return `0:${t.toFixed(1).padStart(4, "0")}`;
    return `${Math.floor(whole / 60)}:${pad(whole % 60)}`;
  }

  function redraw() {
    const span = view.end - view.start;
    const step = STEPS.find((s) => span / s <= TICKS) || STEPS[STEPS.length - 1];
    for (const plot of plots) {
      const box = plot.viewBox.baseVal;
      plot.setAttribute("viewBox", `${view.start} ${box.y} ${span} ${box.height}`);
      const frame = plot.ownerSVGElement;
      const ticks = frame.querySelector("g.x-ticks");
      const left = plot.x.baseVal.value, width = plot.width.baseVal.value;
      const top = plot.y.baseVal.value, height = plot.height.baseVal.value;
      ticks.replaceChildren();
      for (let t = Math.ceil(view.start / step) * step; t <= view.end + 1e-9; t += step) {
        const x = left + (width * (t - view.start)) / span;
        const line = document.createElementNS(SVG, "line");
        line.setAttribute("x1", x);
        line.setAttribute("x2", x);
        line.setAttribute("y1", top);
        line.setAttribute("y2", top + height);
        const label = document.createElementNS(SVG, "text");
        label.setAttribute("x", x);
        label.setAttribute("y", frame.viewBox.baseVal.height - 8);
        label.textContent = clock(t);
        ticks.append(line, label);
      }
    }
  }

  // The time under a pointer event over `plot`.
  function timeAt(plot, event) {
    const r = plot.getBoundingClientRect();
    const f = Math.min(Math.max((event.clientX - r.left) / r.width, 0), 1);
    return view.start + f * (view.end - view.start);
  }

  function show(start, end) {
    const span = Math.min(Math.max(end - start, shortest), total);
    start = Math.min(Math.max(start, 0), total - span);
    view = { start, end: start + span };
    redraw();
  }

  for (const plot of plots) {
    const frame = plot.ownerSVGElement;
    frame.addEventListener("wheel", (event) => {
      event.preventDefault();
      const at = timeAt(plot, event);
      const k = Math.exp(event.deltaY * 0.002);
      show(at - (at - view.start) * k, at + (view.end - at) * k);
    }, { passive: false });
    let drag = null;
    frame.addEventListener("pointerdown", (event) => {
      drag = { x: event.clientX, start: view.start, end: view.end, width: plot.getBoundingClientRect().width };
      frame.setPointerCapture(event.pointerId);
    });
    frame.addEventListener("pointermove", (event) => {
      if (!drag) return;
      const dt = ((drag.x - event.clientX) / drag.width) * (drag.end - drag.start);
      show(drag.start + dt, drag.end + dt);
    });
    frame.addEventListener("pointerup", () => { drag = null; });
    frame.addEventListener("dblclick", () => show(0, total));
  }
})();
