#!/usr/bin/python3
"""Builds the manual as `make docs` does, checks its links, and opens its front page, the
tutorial and the API pages in headless Chromium, checking through the DOM what a reader sees.

Run:  /usr/bin/python3 tests/docs/test_docs_browser.py [SCREENSHOT_FOLDER]
Needs TAVENOR_PYTHON_BUILD_DIR (the built package, for the Python API page). Exits 77
(skipped) only when chromium itself is not installed; a missing Sphinx, driver or library,
when chromium is there, is a failure. With a folder, a screenshot of each page is left there.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SKIPPED = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WAIT_SECONDS = 20
SHOTS = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else None

# As tests/report drives it: no network, no first-run services.
CHROMIUM_ARGUMENTS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                      "--no-first-run", "--disable-background-networking",
                      "--disable-component-update", "--disable-sync",
                      "--disable-dev-shm-usage", "--window-size=1280,1600"]


class Manual_in_browser_test(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        cls.dir = tempfile.mkdtemp(prefix="tavenor-docs-browser-")
        cls.site = os.path.join(cls.dir, "html")
        build = subprocess.run(["sphinx-build", "-W", "--keep-going", "-q", "-b", "html", "-d",
                                os.path.join(cls.dir, "doctrees"), os.path.join(ROOT, "docs"), cls.site],
                               capture_output=True, text=True, timeout=240)
        assert build.returncode == 0, build.stdout + build.stderr
        links = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "check-docs-links.py"), cls.site,
                                os.path.join(ROOT, "README.md")],
                               capture_output=True, text=True, timeout=120)
        assert links.returncode == 0, links.stdout + links.stderr

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in CHROMIUM_ARGUMENTS + [f"--user-data-dir={cls.dir}/profile"]:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(executable_path=CHROMEDRIVER, log_path=os.devnull)
        cls.driver = webdriver.Chrome(service=service, options=options)
        cls.driver.set_page_load_timeout(WAIT_SECONDS)

    @classmethod
    def tearDownClass(cls):
        driver = getattr(cls, "driver", None)
        if driver is not None:
            driver.quit()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def open(self, page, shot):
        self.driver.get("file://" + os.path.join(self.site, page))
        self.assertEqual(self.js("return document.readyState"), "complete")
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(SHOTS, shot + ".png"))
        errors = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(errors, [], f"{page}: the browser reported errors")

    def shot_at(self, element_id, shot):
        """A screenshot with the element at the top of the window, to see it as a reader does."""
        self.js("document.getElementById(arguments[0]).scrollIntoView()", element_id)
        if SHOTS:
            self.driver.save_screenshot(os.path.join(SHOTS, shot + ".png"))

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def visible_text(self):
        return self.js("return document.querySelector('[role=main]').innerText")

    def assert_rendered(self, page):
        """Markdown turned into HTML: no fences, no raw directives or roles left in the text."""
        text = self.visible_text()
        for left in ("```", "{toctree}", "{eval-rst}", "{r-functions}", ".. automodule", "](", "<!--"):
            self.assertNotIn(left, text, f"{page} shows {left!r} as text")
        # The page's own heading, and the sidebar that leads to the other parts.
        self.assertTrue(self.js("return document.querySelector('[role=main] h1') !== null"))
        self.assertTrue(self.js("return document.querySelector('.wy-menu-vertical') !== null"))
        # Nothing wider than the window: tables scroll inside the article, not the page.
        self.assertLessEqual(self.js("return document.documentElement.scrollWidth"),
                             self.js("return window.innerWidth") + 1, f"{page} is wider than the window")

    def test_front_page(self):
        self.open("index.html", "front-page")
        self.assert_rendered("index.html")
        text = self.visible_text()
        # The README's paragraph, included, and a way into each part.
        self.assertIn("finds modules of related genes", text)
        sidebar = self.js("return document.querySelector('.wy-menu-vertical').innerText")
        for part in ("Tutorials", "How-to guides", "Reference", "Explanations", "Developing Tavenor"):
            self.assertIn(part, sidebar)
        self.assertEqual(self.js("return document.title").split(" ")[0], "Tavenor")
        # The README's picture, loaded from the site's own copy.
        self.assertGreater(self.js("var i = document.querySelector('[role=main] img');"
                                   "return i && i.complete ? i.naturalWidth : 0"), 0)

    def test_tutorial(self):
        self.open("tutorial/own-data.html", "tutorial")
        self.assert_rendered("tutorial/own-data.html")
        code = self.js("return Array.from(document.querySelectorAll('div.highlight pre'))"
                       ".map(e => e.innerText).join('\\n')")
        self.assertIn("tavenor -D -G -P 4 -C -n auto -s 30 --permutations 1000 -j myrun", code)
        self.assertIn("scan_adjusted_p", code)
        headings = self.js("return Array.from(document.querySelectorAll('[role=main] h2')).map(e => e.innerText)")
        self.assertGreaterEqual(len(headings), 5, headings)
        # The tutorial's links lead to pages of the site.
        links = self.js("return Array.from(document.querySelectorAll('[role=main] a.reference.internal'))"
                        ".map(a => a.href)")
        self.assertTrue(any("explanation/statistics.html" in link for link in links), links)

    def test_python_reference(self):
        self.open("reference/python.html", "python-reference")
        self.assert_rendered("reference/python.html")
        for name in ("tavenor.cluster", "tavenor.read_network", "tavenor.significance", "tavenor.Clustering"):
            self.assertTrue(self.js("return document.getElementById(arguments[0]) !== null", name), name)
        signature = self.js("return document.getElementById('tavenor.cluster').innerText")
        self.assertIn("neighborhood", signature)
        self.shot_at("tavenor.cluster", "python-reference-cluster")
        # The numpy-style sections became field lists, not literal "Parameters / ----------".
        self.assertNotIn("----------", self.visible_text())

    def test_r_reference(self):
        self.open("reference/r.html", "r-reference")
        self.assert_rendered("reference/r.html")
        section = self.js("var s = document.getElementById('r-cluster'); return s ? s.innerText : ''")
        self.assertIn("Arguments", section)
        self.assertIn("neighborhood", section)
        # R's usage keeps its lines, as `?cluster` shows it.
        usage = self.js("return document.querySelector('#r-cluster pre').innerText")
        self.assertGreater(usage.count("\n"), 3, usage)
        self.shot_at("r-cluster", "r-reference-cluster")


if __name__ == "__main__":
    if not os.path.exists(CHROMIUM):
        print("chromium is not installed", file=sys.stderr)
        sys.exit(SKIPPED)
    unittest.main()
