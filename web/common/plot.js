// Drawing of meters and charts into a canvas, from plain numbers and
// arrays: no page state, so that any page can draw with it.
//   Plot.bars(canvas, rows, {min, max, unit, ticks})
//     rows: [{label, value, hold, color}] drawn left to right as levels
//   Plot.line(canvas, values, {min, max, marks, color, reference})
//     values: numbers (null for a gap), oldest first
'use strict';

const Plot = (() => {
  const COLORS = {
    ink: '#1d232b', faint: '#8a94a0', grid: '#d9dee4', back: '#f7f8fa',
    level: '#2f7d4f', warm: '#c98a1b', hot: '#c0392b', reduce: '#3866b0',
  };

  // The canvas sized to its box at the screen's pixel density.
  function prepare(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth));
    const height = Math.max(1, Math.round(canvas.clientHeight));
    if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
    }
    const g = canvas.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, width, height);
    return { g, width, height };
  }

  function fraction(value, min, max) {
    if (value === null || value === undefined || !Number.isFinite(value)) return 0;
    return Math.min(1, Math.max(0, (value - min) / (max - min)));
  }

  // Horizontal bars, one row each: a label, the bar, the number.
  function bars(canvas, rows, options) {
    const { g, width, height } = prepare(canvas);
    const min = options.min, max = options.max;
    const labelWidth = options.labelWidth || 44;
    const numberWidth = options.numberWidth || 52;
    const left = labelWidth, right = width - numberWidth;
    const rowHeight = height / Math.max(1, rows.length);
    g.font = '12px system-ui, sans-serif';
    g.textBaseline = 'middle';
    for (const tick of options.ticks || []) {
      const x = left + fraction(tick, min, max) * (right - left);
      g.fillStyle = COLORS.grid;
      g.fillRect(Math.round(x), 0, 1, height);
    }
    rows.forEach((row, i) => {
      const y = i * rowHeight;
      const barTop = y + rowHeight * 0.2, barHeight = rowHeight * 0.6;
      g.fillStyle = COLORS.back;
      g.fillRect(left, barTop, right - left, barHeight);
      const f = fraction(row.value, min, max);
      const from = options.fromRight ? right - f * (right - left) : left;
      g.fillStyle = row.color || COLORS.level;
      g.fillRect(from, barTop, f * (right - left), barHeight);
      if (row.hold !== undefined && row.hold !== null && Number.isFinite(row.hold)) {
        const hx = left + fraction(row.hold, min, max) * (right - left);
        g.fillStyle = COLORS.ink;
        g.fillRect(Math.round(hx) - 1, barTop, 2, barHeight);
      }
      g.fillStyle = COLORS.ink;
      g.textAlign = 'left';
      g.fillText(row.label, 2, y + rowHeight / 2);
      g.textAlign = 'right';
      g.fillText(Plot.number(row.value, options.unit), width - 2, y + rowHeight / 2);
    });
  }

  // A line over time with a horizontal grid; gaps where a value is null.
  function line(canvas, values, options) {
    const { g, width, height } = prepare(canvas);
    const min = options.min, max = options.max;
    const left = 36, bottom = height - 14;
    g.font = '11px system-ui, sans-serif';
    g.textBaseline = 'middle';
    g.textAlign = 'right';
    for (const mark of options.marks || []) {
      const y = bottom - fraction(mark, min, max) * bottom;
      g.fillStyle = COLORS.grid;
      g.fillRect(left, Math.round(y), width - left, 1);
      g.fillStyle = COLORS.faint;
      g.fillText(String(mark), left - 4, y);
    }
    const span = Math.max(options.span || values.length, 2);
    const step = (width - left) / (span - 1);
    const start = width - (values.length - 1) * step;
    g.strokeStyle = options.color || COLORS.reduce;
    g.lineWidth = 1.5;
    g.beginPath();
    let drawing = false;
    values.forEach((value, i) => {
      if (value === null || !Number.isFinite(value)) {
        drawing = false;
        return;
      }
      const x = start + i * step;
      const y = bottom - fraction(value, min, max) * bottom;
      if (drawing) g.lineTo(x, y);
      else g.moveTo(x, y);
      drawing = true;
    });
    g.stroke();
    if (options.reference !== undefined && options.reference !== null &&
        Number.isFinite(options.reference)) {
      const y = bottom - fraction(options.reference, min, max) * bottom;
      g.strokeStyle = COLORS.warm;
      g.setLineDash([4, 3]);
      g.beginPath();
      g.moveTo(left, y);
      g.lineTo(width, y);
      g.stroke();
      g.setLineDash([]);
    }
    if (options.caption) {
      g.fillStyle = COLORS.faint;
      g.textAlign = 'left';
      g.textBaseline = 'alphabetic';
      g.fillText(options.caption, left, height - 2);
    }
  }

  // A reading as text: one decimal, a minus sign, a dash for none.
  function number(value, unit) {
    if (value === null || value === undefined || !Number.isFinite(value)) return '\u2013';
    const text = value.toFixed(1).replace('-', '\u2212');
    return unit ? text + ' ' + unit : text;
  }

  return { bars, line, number, COLORS };
})();

if (typeof module !== 'undefined') module.exports = Plot;
