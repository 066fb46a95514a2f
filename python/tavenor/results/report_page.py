"""The report page's own style and script, written into every report as they are."""

REPORT_STYLE = """
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;margin:0 auto;
  max-width:1200px;padding:0 1.5em 3em;color:#222;line-height:1.4}
h1{margin:.8em 0 .1em;font-size:1.6em}h2{margin-top:1.6em;border-bottom:1px solid #ddd}
.sub{color:#666;margin-top:0}nav a{margin-right:1em}
code,pre{font-family:"DejaVu Sans Mono",Menlo,Consolas,monospace;font-size:.9em}
pre{background:#f6f6f6;padding:.7em 1em;overflow-x:auto;border-radius:4px}
.check{padding:.6em 1em;border-left:6px solid;border-radius:4px}
.check.ok{border-color:#2e8b57;background:#eef8f1}.check.warning{border-color:#e0a000;
  background:#fff8e5}.check.problem{border-color:#c0392b;background:#fdeeee}
.check .headline{font-weight:600;font-size:1.05em}
.columns{display:flex;flex-wrap:wrap;gap:2em}.columns>div{flex:1 1 320px}
table{border-collapse:collapse;font-size:.9em;margin:.5em 0}
th,td{padding:.25em .6em;border-bottom:1px solid #e4e4e4;text-align:left;vertical-align:top}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
table.sortable th{cursor:pointer;user-select:none;background:#f3f3f3;position:sticky;top:0}
table.sortable th:after{content:" \\2195";color:#aaa}
table.sortable th[aria-sort=ascending]:after{content:" \\2191";color:#333}
table.sortable th[aria-sort=descending]:after{content:" \\2193";color:#333}
tr.significant td:first-child{border-left:4px solid #c0392b}
.scroll{max-height:36em;overflow:auto;border:1px solid #e4e4e4}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(340px,1fr));gap:1em}
figure{margin:0;border:1px solid #e4e4e4;border-radius:4px;padding:.3em}
figure svg,.wide svg{width:100%;height:auto;display:block}
figcaption{font-size:.85em;color:#444;padding:.2em .4em}
figure.significant{border-color:#c0392b;box-shadow:0 0 0 1px #c0392b}
.seed{color:#c25f00;font-weight:600}.note{color:#666;font-size:.9em}
.lead{background:#f4f6fa;border-left:4px solid #4e79a7;padding:.45em .8em;max-width:60em}
.wide{max-width:760px}
"""

# Sorts a table on a click (or Enter) on its header: numbers by value when the header says
# data-type="number", text otherwise; empty values always last; equal keys keep the table's
# first order, so sorting one column after another stays predictable.
REPORT_SCRIPT = """
(function () {
  function key(cell, numeric) {
    var text = cell.hasAttribute('data-value') ? cell.getAttribute('data-value') : cell.textContent;
    if (!numeric) return text === '' ? null : text.toLowerCase();
    var value = parseFloat(text);
    return isNaN(value) ? null : value;
  }
  function sortBy(table, th, column) {
    var numeric = th.getAttribute('data-type') === 'number';
    var ascending = th.getAttribute('aria-sort') !== 'ascending';
    Array.prototype.forEach.call(th.parentNode.cells, function (h) {
      h.removeAttribute('aria-sort');
    });
    th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
    var body = table.tBodies[0];
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a.cells[column], numeric), y = key(b.cells[column], numeric);
      if (x === null || y === null) {
        if (x === null && y === null) {
          return a.getAttribute('data-order') - b.getAttribute('data-order');
        }
        return x === null ? 1 : -1;
      }
      var order = x < y ? -1 : x > y ? 1 : 0;
      if (!ascending) order = -order;
      return order || a.getAttribute('data-order') - b.getAttribute('data-order');
    });
    rows.forEach(function (row) { body.appendChild(row); });
  }
  Array.prototype.forEach.call(document.querySelectorAll('table.sortable'), function (table) {
    Array.prototype.forEach.call(table.tBodies[0].rows, function (row, index) {
      row.setAttribute('data-order', index);
    });
    Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, column) {
      th.tabIndex = 0;
      th.addEventListener('click', function () { sortBy(table, th, column); });
      th.addEventListener('keydown', function (event) {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          sortBy(table, th, column);
        }
      });
    });
  });
  document.body.setAttribute('data-ready', 'yes');
})();
"""

# Installed first in <head>, so an error anywhere in the page is kept where a reader (or
# the browser test) can see it.
REPORT_ERROR_HOOK = """
window.reportErrors = [];
window.addEventListener('error', function (event) {
  window.reportErrors.push(String(event.message));
});
"""
