#!/usr/bin/python3
"""Opens the HTML report of tavenor-plot in headless Chromium and checks it through the DOM.

Run:  /usr/bin/python3 tests/report/test_report_browser.py [SCREENSHOT.png]
Drives Chromium with Debian's chromium-driver and python3-selenium (scripts/install-deps.sh
installs them). Exits 77 (skipped) only when chromium itself is not installed; a missing
driver or library, when chromium is there, is a failure, so CI cannot pass without running it.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_fixture  # noqa: E402

TOOL = os.path.join(HERE, "..", "..", "tools", "tavenor-plot")
SKIPPED = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WAIT_SECONDS = 20
SCREENSHOT = sys.argv.pop(1) if len(sys.argv) > 1 and sys.argv[1].endswith(".png") else None

# Without these, headless Chromium on a closed network keeps trying to reach its services.
CHROMIUM_ARGUMENTS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                      "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync",
                      "--disable-dev-shm-usage", "--window-size=1280,1800"]


class Report_in_browser_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        cls.dir = tempfile.mkdtemp(prefix="tavenor-report-browser-")
        network, gene_list = run_fixture.write_run(cls.dir)
        cls.report = os.path.join(cls.dir, "report.html")
        result = subprocess.run(
            [sys.executable, TOOL, "report", "--network", network, "--gene_list", gene_list,
             "--job", run_fixture.JOB, "--dir", cls.dir, "-o", cls.report],
            capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, result.stderr

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in CHROMIUM_ARGUMENTS + [f"--user-data-dir={cls.dir}/profile"]:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        # The driver named outright: Selenium then never looks for (or fetches) one itself.
        service = Service(executable_path=CHROMEDRIVER, log_path=os.devnull)
        cls.driver = webdriver.Chrome(service=service, options=options)
        cls.driver.set_page_load_timeout(WAIT_SECONDS)
        cls.driver.set_script_timeout(WAIT_SECONDS)

    def setUp(self):
        # A fresh load for each test, so one test's sorting never shows in another.
        self.driver.get("file://" + self.report)
        self.wait_for("return document.body && document.body.getAttribute('data-ready') === 'yes'")

    @classmethod
    def tearDownClass(cls):
        driver = getattr(cls, "driver", None)
        if driver is not None:
            if SCREENSHOT:
                driver.get("file://" + cls.report)
                cls.wait_for("return document.body.getAttribute('data-ready') === 'yes'")
                driver.save_screenshot(SCREENSHOT)
                print(f"screenshot: {SCREENSHOT}", file=sys.stderr)
            driver.quit()
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def wait_for(cls, script):
        from selenium.webdriver.support.ui import WebDriverWait
        WebDriverWait(cls.driver, WAIT_SECONDS).until(lambda d: d.execute_script(script))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def column(self, table, index):
        return self.js("return Array.from(document.querySelectorAll(arguments[0] + ' tbody tr'))"
                       ".map(r => r.cells[arguments[1]].textContent)", table, index)

    def header(self, table, name):
        from selenium.webdriver.common.by import By
        for cell in self.driver.find_elements(By.CSS_SELECTOR, f"{table} thead th"):
            if cell.text.strip().rstrip("↕↑↓ ").strip() == name:
                return cell
        self.fail(f"{table} has no column {name}")

    def test_page_loaded_without_script_errors(self):
        self.assertEqual(self.js("return window.reportErrors"), [])
        severe = [entry for entry in self.driver.get_log("browser")
                  if entry.get("level") == "SEVERE"]
        self.assertEqual(severe, [])
        self.assertIn("tiny", self.driver.title)

    def test_modules_table_lists_every_module_by_its_evidence(self):
        self.assertEqual(self.column("#modules-table", 0),
                         [str(n) for n in run_fixture.EVIDENCE_ORDER])
        self.assertEqual(self.column("#modules-table", 1), ["3", "4", "5", "2"])
        marked = self.js("return Array.from(document.querySelectorAll("
                         "'#modules-table tr.significant')).map(r => r.cells[0].textContent)")
        self.assertEqual(marked, [str(n) for n in run_fixture.SIGNIFICANT])

    def test_clicking_a_header_sorts_the_column(self):
        # Table cases: (table, column name, column index, expected after one click, after two).
        cases = [
            ("#modules-table", "Genes", 1, ["2", "3", "4", "5"], ["5", "4", "3", "2"]),
            ("#modules-table", "Module", 0, ["3", "7", "12", "20"], ["20", "12", "7", "3"]),
            # A module without a permutation p stays last in both directions.
            ("#modules-table", "Permutation p", 8, ["0.01", "0.2", "0.5", ""],
             ["0.5", "0.2", "0.01", ""]),
        ]
        for table, name, index, ascending, descending in cases:
            with self.subTest(name):
                head = self.header(table, name)
                head.click()
                self.assertEqual(head.get_attribute("aria-sort"), "ascending")
                self.assertEqual(self.column(table, index), ascending)
                head.click()
                self.assertEqual(head.get_attribute("aria-sort"), "descending")
                self.assertEqual(self.column(table, index), descending)

    def test_genes_table_sorts_text(self):
        head = self.header("#genes-table", "Gene")
        head.click()
        genes = self.column("#genes-table", 0)
        self.assertEqual(genes, sorted(genes, key=str.lower))
        self.assertEqual(len(genes), sum(len(g) for g, _, _ in run_fixture.MODULES.values()))

    def test_pictures_are_drawn_inline(self):
        figures = self.js("return Array.from(document.querySelectorAll('figure.module'))"
                          ".map(f => [f.id, f.querySelectorAll('svg').length,"
                          " f.querySelector('svg').getBoundingClientRect().width])")
        self.assertEqual([f[0] for f in figures],
                         [f"module-{n}" for n in run_fixture.EVIDENCE_ORDER])
        for name, count, width in figures:
            self.assertEqual(count, 1, name)
            self.assertGreater(width, 100, name)
        self.assertEqual(self.js("return document.querySelectorAll('#scan svg').length"), 1)
        self.assertEqual(self.js("return document.querySelectorAll('img,link,"
                                 "script[src]').length"), 0)
        # Inlined figures must not share ids, or clip paths of one would cut another.
        self.assertTrue(self.js("var ids = Array.from(document.querySelectorAll('[id]'))"
                                ".map(e => e.id); return new Set(ids).size === ids.length"))


if __name__ == "__main__":
    if not os.path.exists(CHROMIUM):
        print(f"skipped: {CHROMIUM} is not installed (scripts/install-deps.sh installs it)",
              file=sys.stderr)
        sys.exit(SKIPPED)
    unittest.main()
