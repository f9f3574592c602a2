// Tables of class "sortable": a click on a column's heading sorts the rows
// by that column, again to reverse. A cell's data-sort gives its key
// (numbers for a heading of data-kind="number"; an empty key sorts last).
(function () {
  "use strict";
  for (const table of document.querySelectorAll("table.sortable")) {
    const headings = Array.from(table.tHead.rows[0].cells);
    headings.forEach((heading, column) => {
      heading.addEventListener("click", () => {
        const ascending = heading.getAttribute("aria-sort") !== "ascending";
        headings.forEach((h) => h.removeAttribute("aria-sort"));
        heading.setAttribute("aria-sort", ascending ? "ascending" : "descending");
        const numeric = heading.dataset.kind === "number";
        const key = (row) => {
          const cell = row.cells[column];
          return cell.dataset.sort !== undefined ? cell.dataset.sort : cell.textContent;
        };
        const body = table.tBodies[0];
        const rows = Array.from(body.rows);
        rows.sort((a, b) => {
          const ka = key(a), kb = key(b);
          if (ka === "" || kb === "") return (ka === "") - (kb === "");
          const order = numeric ? Number(ka) - Number(kb) : ka.localeCompare(kb);
          return ascending ? order : -order;
        });
        body.append(...rows);
      });
    });
  }
})();
