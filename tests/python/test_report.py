#!/usr/bin/python3
"""Tests of the report and cytoscape commands of tools/tavenor-plot, and of the identifier
check, on a small hand-made run (run_fixture.py).

Run:  /usr/bin/python3 tests/report/test_report.py
Exits 77 (skipped) when python3-matplotlib or python3-networkx is missing.
"""

import contextlib
import gzip
import html.parser
import html
import io
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "report"))
import run_fixture  # noqa: E402
import pytest  # noqa: E402

for _module in ("matplotlib", "networkx"):
    pytest.importorskip(_module)

from tavenor import cli, formats, identifiers, pictures, report, run_files  # noqa: E402

TOOL = os.path.join(HERE, "..", "..", "tools", "tavenor-plot")




class Elements(html.parser.HTMLParser):
    """Collects (tag, attributes, text) of the elements of a page, to query it by structure."""

    def __init__(self, text):
        super().__init__()
        self.found = []
        self.open = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        entry = [tag, dict(attrs), ""]
        self.found.append(entry)
        if tag not in ("meta", "br", "path", "use", "stop", "rect", "circle", "ellipse",
                       "line", "polyline", "polygon", "img", "link", "input"):
            self.open.append(entry)

    def handle_startendtag(self, tag, attrs):
        self.found.append([tag, dict(attrs), ""])

    def handle_endtag(self, tag):
        while self.open:
            entry = self.open.pop()
            if entry[0] == tag:
                break

    def handle_data(self, data):
        for entry in self.open:
            entry[2] += data

    def select(self, tag, **attributes):
        return [e for e in self.found if e[0] == tag
                and all(attributes[k] in (e[1].get(k.rstrip("_")) or "").split()
                        for k in attributes)]

    def by_id(self, name):
        return next((e for e in self.found if e[1].get("id") == name), None)


class Identifier_check_test(unittest.TestCase):
    SYMBOLS = {"TP53", "MDM2", "CDKN1A", "EGFR", "MYC", "BRCA1", "ATM", "CHEK2"}
    ENSEMBL = {"ENSG00000141510", "ENSG00000135679", "ENSG00000124762", "ENSG00000146648"}
    ENSEMBL_VERSIONED = {"ENSG00000141510.18", "ENSG00000135679.25", "ENSG00000124762.14",
                         "ENSG00000146648.21"}

    # (case, listed genes, network genes, level, phrases the verdict must hold)
    CASES = [
        ("symbols on both sides", ["TP53", "MDM2", "MYC"], SYMBOLS, "ok",
         ["All 3 listed genes are in the network."]),
        ("Entrez list, symbol network", ["7157", "4193", "1026", "1956"], SYMBOLS, "problem",
         ["None of the 4 listed genes is in the network; the list looks like Entrez IDs and "
          "the network like gene symbols.", "Convert the list to gene symbols"]),
        ("symbol list, Entrez network", ["TP53", "MDM2"], {"7157", "4193", "1026"}, "problem",
         ["the list looks like gene symbols and the network like Entrez IDs"]),
        ("Ensembl list, symbol network", ["ENSG00000141510", "ENSG00000135679"], SYMBOLS,
         "problem", ["None of the 2 listed genes is in the network; the list looks like "
                     "Ensembl gene IDs and the network like gene symbols."]),
        ("versioned list, plain network", ["ENSG00000141510.18", "ENSG00000135679.25",
                                           "ENSG00000124762.14"], ENSEMBL, "problem",
         ["None of the 3 listed genes is in the network.",
          "The list's Ensembl IDs carry version suffixes and the network's do not "
          "(ENSG00000141510.18 vs ENSG00000141510",
          "all 3 missing genes would match without the version suffixes."]),
        ("plain list, versioned network", ["ENSG00000141510", "ENSG00000135679",
                                           "ENSG00000146648"], ENSEMBL_VERSIONED, "problem",
         ["The network's Ensembl IDs carry version suffixes and the list's do not",
          "all 3 missing genes would match without the version suffixes."]),
        ("other versions on both sides", ["ENSG00000141510.17", "ENSG00000135679.25"],
         ENSEMBL_VERSIONED, "problem",
         ["1 of 2 listed genes is not in the network.",
          "The Ensembl version suffixes differ between the list and the network",
          "the missing gene would match without the version suffixes."]),
        ("list in lower case", ["tp53", "mdm2", "MYC", "Egfr"], SYMBOLS, "problem",
         ["3 of 4 listed genes are not in the network.", "tp53 vs TP53",
          "all 3 missing genes would match ignoring case."]),
        ("a few genes the network lacks", ["TP53", "MDM2", "MYC", "EGFR", "NOTINNET"], SYMBOLS,
         "warning", ["1 of 5 listed genes is not in the network.",
                     "probably genes the network lacks"]),
        ("most genes missing though alike", ["TP53", "GENEA", "GENEB", "GENEC"], SYMBOLS,
         "problem", ["3 of 4 listed genes are not in the network.",
                     "check that both files come from the same organism"]),
        ("list of symbols and Entrez IDs", ["TP53", "MDM2", "7157", "4193", "1026"], SYMBOLS,
         "problem", ["the list holds a mix of Entrez IDs and gene symbols and the network "
                     "gene symbols", "All 3 missing genes are Entrez IDs, which the network "
                     "does not use at all."]),
        ("empty list", [], SYMBOLS, "problem", ["The gene list names no gene."]),
    ]

    def test_verdicts(self):
        for name, listed, network, level, phrases in self.CASES:
            with self.subTest(name):
                check = identifiers.check_identifiers(listed, network)
                text = " ".join([check.headline] + check.advice)
                self.assertEqual(check.level, level, text)
                for phrase in phrases:
                    self.assertIn(phrase, text)

    def test_kinds(self):
        # The core's classifier, which the program's notes use too.
        cases = [("7157", "entrez"), ("ENSG00000141510", "ensembl_gene"),
                 ("ENSG00000141510.12", "ensembl_gene"), ("ENSMUSG00000059552", "ensembl_gene"),
                 ("ENST00000269305", "ensembl_transcript"), ("ENSP00000269305.4", "ensembl_protein"),
                 ("9606.ENSP00000269305", "string_protein"), ("P04637", "uniprot"),
                 ("TP53", "symbol"), ("C1orf112", "symbol"), ("HLA-A", "symbol"), ("ENSG", "symbol")]
        for name, kind in cases:
            with self.subTest(name):
                self.assertEqual(identifiers.identifier_kind(name), kind)


class Input_reading_test(unittest.TestCase):
    """The report counts genes, edges and seeds the way Tavenor reads its inputs."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavenor-report-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, name, text):
        return run_fixture.write(os.path.join(self.dir, name), text)

    def test_network_file(self):
        network = run_files.read_network_input(self.write("n.tsv", run_fixture.NETWORK))
        self.assertEqual(len(network.genes), run_fixture.NETWORK_GENES)
        self.assertEqual(len(network.edges), run_fixture.NETWORK_EDGES)
        self.assertEqual(network.edges[("A1", "A2")], 2.0)  # the first line of the pair
        self.assertEqual(network.edges[("A3", "A4")], 2.5)  # absolute value
        self.assertEqual(network.edges[("B2", "B3")], 1.5)  # empty field dropped
        self.assertNotIn(("A1", "A1"), network.edges)

        unweighted = run_files.read_network_input(self.write("u.tsv", "a\tb\nX\tY\t7\n"))
        self.assertEqual(unweighted.edges, {("X", "Y"): 1.0})

    def test_gene_list_file(self):
        path = self.write("g.tsv", run_fixture.GENE_LIST)
        genes = run_files.read_gene_list_input(path)
        self.assertEqual(genes.weights["A1"], 2.0)
        self.assertEqual(genes.weights["A2"], 1.5)
        self.assertEqual(len(genes.seeds), 8)
        self.assertEqual(run_files.read_gene_list_input(path, 1.0).seeds,
                         {"A1", "A2", "B1", "B2", "C1", "MISSING1"})
        single = run_files.read_gene_list_input(self.write("s.tsv", "Gene\r\nTP53\r\n\r\nMDM2\r\n"))
        self.assertEqual(single.weights, {"TP53": 1.0, "MDM2": 1.0})

    def test_wrong_headers_are_named(self):
        # The program's own messages, after the file's name.
        cases = [("network", "a\tb\tc\td\n", "n.tsv", "Wrong format of network file!"),
                 ("gene list", "a\tb\tc\n", "g.tsv", "the input format of the gene list file is incorrect!"),
                 ("empty network", "", "n.tsv", "Wrong format of network file!"),
                 ("gzip network cut short", None, "n.tsv", "is damaged or cut short")]
        for name, text, file_name, message in cases:
            with self.subTest(name):
                if text is None:
                    path = os.path.join(self.dir, "cut.tsv.gz")
                    with open(path, "wb") as out:
                        out.write(gzip.compress(run_fixture.NETWORK.encode())[:40])
                else:
                    path = self.write(file_name, text)
                reader = (run_files.read_network_input if file_name == "n.tsv"
                          else run_files.read_gene_list_input)
                with self.assertRaises(formats.InputError) as raised:
                    reader(path)
                self.assertIn(path, str(raised.exception))
                self.assertIn(message, str(raised.exception))


class Find_run_files_test(unittest.TestCase):
    """A run's files are found by job name, and their names rebuilt as they stand on disk."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavenor-report-")
        self.addCleanup(shutil.rmtree, self.dir)

    WHOLE = {"members": "J_genes_30_0.1.txt", "edges": "J_modules_30_0.1.txt", "size": "30",
             "neighborhood": "0.1", "clusters": "J_clusters_30_0.1.txt",
             "importance": "J_gene_importance_0.5.txt", "scan": "J_neighborhood.txt",
             "significance": "J_significance_30_0.1.txt", "significance_scan": "J_significance_scan_30.txt",
             "gene_sets": "J_gene_sets_30_0.1.txt", "console": "console.txt"}

    # (case, job, files added (J stands for the job), files removed, --clustering, what differs
    # from WHOLE: None for "not found")
    CASES = [
        ("the whole run", "tiny", {}, [], None, {}),
        ("a job with underscores and glob characters", "my_run[1]*?", {}, [], None, {}),
        ("a job in a subfolder", "sub/tiny", {}, [], None, {}),
        ("another job's files beside", "tiny", {"J_genes_x_genes_1_2.txt": "", "J_b_genes_1_2.txt": "",
                                                "J_b_gene_importance_0.5.txt": ""}, [], None, {}),
        ("the importance of the run's restart among several", "tiny", {"J_gene_importance_0.7.txt": ""}, [],
         None, {}),
        ("several importance files and no module list", "tiny", {"J_gene_importance_0.7.txt": ""},
         ["J_clusters_30_0.1.txt"], None, {"clusters": None, "importance": None}),
        ("the one importance file, of another restart", "tiny", {"J_gene_importance_0.7.txt": ""},
         ["J_gene_importance_0.5.txt"], None, {"importance": "J_gene_importance_0.7.txt"}),
        ("a chosen clustering", "tiny", {"J_genes_40_0.05.txt": "", "J_modules_40_0.05.txt": "",
                                         "J_significance_40_0.05.txt": ""}, [], "40_0.05",
         {"members": "J_genes_40_0.05.txt", "edges": "J_modules_40_0.05.txt", "size": "40",
          "neighborhood": "0.05", "clusters": None, "significance": "J_significance_40_0.05.txt",
          "significance_scan": None, "gene_sets": None}),
        ("numbers as the names write them", "tiny", {"J_genes_30_0.10.txt": "", "J_modules_30_0.10.txt": "",
                                                     "J_gene_sets_30_0.10.txt": ""},
         ["J_genes_30_0.1.txt", "J_modules_30_0.1.txt"], None,
         {"members": "J_genes_30_0.10.txt", "edges": "J_modules_30_0.10.txt", "neighborhood": "0.10",
          "clusters": None, "significance": None, "gene_sets": "J_gene_sets_30_0.10.txt"}),
    ]

    def test_the_files_of_a_run(self):
        for name, job, added, removed, clustering, changes in self.CASES:
            with self.subTest(name):
                folder = tempfile.mkdtemp(dir=self.dir)
                os.mkdir(os.path.join(folder, "sub"))
                run_fixture.write_run(folder)
                for entry in os.listdir(folder):
                    if entry.startswith(run_fixture.JOB + "_"):
                        os.rename(os.path.join(folder, entry),
                                  os.path.join(folder, job + entry[len(run_fixture.JOB):]))
                for entry in added:
                    run_fixture.write(os.path.join(folder, entry.replace("J", job, 1)), added[entry])
                for entry in removed:
                    os.remove(os.path.join(folder, entry.replace("J", job, 1)))
                files = run_files.find_run_files(job, folder, clustering)
                expected = dict(self.WHOLE, **changes)
                for what, entry in expected.items():
                    if what not in ("size", "neighborhood") and entry is not None:
                        entry = os.path.join(folder, entry.replace("J", job, 1))
                    self.assertEqual(getattr(files, what), entry, what)


class Command_case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavenor-report-")
        self.addCleanup(shutil.rmtree, self.dir)

    def run_command(self, *args):
        """Runs the command's main() in this process, so the cases stay fast."""
        errors, output = io.StringIO(), io.StringIO()
        with contextlib.redirect_stderr(errors), contextlib.redirect_stdout(output):
            status = cli.main(list(args))
        return status, output.getvalue(), errors.getvalue()

    def run_args(self, command, output, *extra):
        network, gene_list = self.inputs
        return self.run_command(command, "--network", network, "--gene_list", gene_list,
                                "--job", run_fixture.JOB, "--dir", self.dir, "-o", output,
                                *extra)


class Report_test(Command_case):
    def report(self, optional):
        self.inputs = run_fixture.write_run(self.dir, optional=optional)
        output = os.path.join(self.dir, "report.html")
        status, _, errors = self.run_args("report", output)
        self.assertEqual(status, 0, errors)
        with open(output, encoding="utf-8") as handle:
            return Elements(handle.read())

    def test_report_of_a_whole_run(self):
        page = self.report(optional=True)
        self.assertEqual(page.by_id("console-summary")[2].splitlines(), [
            "There are 17 genes in the network.", "There are 14 edges in the network!",
            "There are 8 seed genes in the initial seed gene list!",
            "Filtered with the gene network, there are 7 seed genes!",
            "There are 4 gene modules in total"])
        self.assertIn("warning", page.by_id("identifiers")[1]["class"])
        self.assertIn("1 of 8 listed genes is not in the network.", page.by_id("identifiers")[2])
        parameters = page.by_id("parameters-table")[2]
        self.assertIn("restart_prob", parameters)
        figures = page.select("figure", class_="module")
        self.assertEqual([f[1]["id"] for f in figures],
                         [f"module-{n}" for n in run_fixture.EVIDENCE_ORDER])
        self.assertEqual([f[1]["id"] for f in page.select("figure", class_="significant")],
                         ["module-7"])
        heads = [e[2] for e in page.found if e[0] == "th" and e[1].get("data-type")]
        self.assertIn("Permutation p", heads)
        self.assertIn("Importance", heads)
        self.assertEqual(len(page.select("svg")), len(run_fixture.MODULE_ORDER) + 1)
        self.assertIn("console of the tiny run", page.by_id("summary")[2])

    def test_gene_sets_and_the_scan_adjusted_p(self):
        page = self.report(optional=True)
        captions = {f[1]["id"]: f[2] for f in page.select("figure", class_="module")}
        for number, top in run_fixture.TOP_SETS.items():
            with self.subTest(number):
                caption = captions[f"module-{number}"]
                shown = re.findall(r"(SET_\w+) \(overlap", caption)
                self.assertEqual(shown, top)
        self.assertIn("SET_A (overlap 3, q 0.01)", captions["module-3"])
        table = page.by_id("gene-sets-table")[2]
        for name in ("SET_A", "SET_B", "SET_C", "SET_D", "SET_E"):
            self.assertIn(name, table)
        best = page.select("tr", class_="best")
        self.assertEqual(len(best), 1)
        self.assertTrue(best[0][2].startswith("0.1" + "0.4"), best[0][2])
        self.assertIn("Best neighborhood: 0.1 (marked), scan-adjusted p 0.03", page.by_id("best-neighborhood")[2])

    def evidence_page(self, changes):
        """The report of the fixture with some files replaced (name suffix -> text, None removes)."""
        self.inputs = run_fixture.write_run(self.dir, optional=True)
        for suffix, text in changes.items():
            path = os.path.join(self.dir, run_fixture.JOB + suffix)
            if text is None:
                os.remove(path)
            else:
                run_fixture.write(path, text)
        output = os.path.join(self.dir, "report.html")
        status, _, errors = self.run_args("report", output)
        self.assertEqual(status, 0, errors)
        with open(output, encoding="utf-8") as handle:
            return Elements(handle.read())

    def test_the_report_leads_with_the_p_valid_for_how_the_run_chose(self):
        auto = run_fixture.SIGNIFICANCE.replace("permutation_p\tpermutations", "permutation_p\tscan_adjusted_p\t"
                                                "permutations")
        rows = auto.splitlines()
        # With -n auto the scan-adjusted p orders the modules: 3 leads, though 7's permutation p is smaller.
        scan_p = {"3": "0.04", "7": "0.3", "12": "NA", "20": "0.9"}
        rows = [rows[0]] + [r.rsplit("\t", 1)[0] + "\t" + scan_p[r.split("\t")[0]] + "\t" + r.rsplit("\t", 1)[1]
                            for r in rows[1:]]
        nothing = run_fixture.SIGNIFICANCE.replace("\t0.01\t1000", "\t0.2\t1000")
        # (files changed, sentence id -> words in it, the figures' order)
        cases = [
            ("fixed -n", {}, {"which-p": "read the permutation p"}, run_fixture.EVIDENCE_ORDER),
            ("-n auto", {"_significance_30_0.1.txt": "\n".join(rows) + "\n"},
             {"which-p": "read the scan-adjusted p"}, [3, 7, 20, 12]),
            ("nothing significant", {"_significance_30_0.1.txt": nothing},
             {"nothing-significant": "No module reaches permutation p &lt; 0.05 (the smallest is 0.2)"},
             [7, 3, 20, 12]),
            ("no permutations", {"_significance_30_0.1.txt": None, "_significance_scan_30.txt": None},
             {"which-p": "no permutation test"}, [7, 3, 20, 12]),
        ]
        for what, changes, sentences, order in cases:
            with self.subTest(what):
                page = self.evidence_page(changes)
                for key, words in sentences.items():
                    self.assertIn(html.unescape(words), page.by_id(key)[2])
                self.assertEqual([f[1]["id"] for f in page.select("figure", class_="module")],
                                 [f"module-{n}" for n in order])
        heads = [e[2] for e in page.found if e[0] == "th" and e[1].get("data-type")]
        self.assertNotIn("Scan-adjusted p", heads)
        page = self.evidence_page(cases[1][1])
        heads = [e[2] for e in page.found if e[0] == "th" and e[1].get("data-type")]
        self.assertIn("Scan-adjusted p", heads)
        self.assertIsNone(page.by_id("scan-prefers"))

    def test_a_neighborhood_the_scan_prefers_is_named_with_the_command(self):
        self.assertIsNone(self.evidence_page({}).by_id("scan-prefers"))
        # The scan's best is 0.1, the fixture's own: cluster the files at 0.2 instead.
        moved = {}
        for kind in ("genes", "modules", "clusters", "significance", "gene_sets"):
            path = os.path.join(self.dir, f"{run_fixture.JOB}_{kind}_30_0.1.txt")
            moved[kind] = path
        self.inputs = run_fixture.write_run(self.dir, optional=True)
        for kind, path in moved.items():
            os.rename(path, path.replace("_30_0.1.txt", "_30_0.2.txt"))
        output = os.path.join(self.dir, "report.html")
        status, _, errors = self.run_args("report", output)
        self.assertEqual(status, 0, errors)
        with open(output, encoding="utf-8") as handle:
            page = Elements(handle.read())
        text = page.by_id("scan-prefers")[2]
        self.assertIn("prefers neighborhood 0.1 (scan-adjusted p 0.03), not the 0.2", text)
        # Three scanned neighborhoods are no level's: the recommended -P 4.
        self.assertIn("tavenor -D -G -P 4 -C -n auto -s 30 --permutations 1000 -j tiny", text)

    def test_modules_without_seeds_are_explained_and_not_drawn(self):
        members = run_fixture.members_text().replace("D1\t20\t1", "D1\t20\t0")
        page = self.evidence_page({"_genes_30_0.1.txt": members})
        self.assertNotIn("module-20", [f[1]["id"] for f in page.select("figure", class_="module")])
        self.assertIn("1 module holds no seed gene (20)", page.by_id("no-seed-modules")[2])
        self.assertIsNone(self.evidence_page({}).by_id("no-seed-modules"))

    def test_the_direction_of_change_is_kept_from_the_list(self):
        page = self.report(optional=True)
        caption = {f[1]["id"]: f[2] for f in page.select("figure", class_="module")}["module-3"]
        self.assertIn("1 up, 1 down", caption)  # A1 2.0, A2 -1.5
        # The rings of the drawing: one gene per direction in module 3, B1 to B3 and C1 and D1 up.
        with open(os.path.join(self.dir, "report.html"), encoding="utf-8") as handle:
            text = handle.read()
        self.assertEqual(text.count(f"stroke: {pictures.DOWN_COLOR}"), 1)
        self.assertEqual(text.count(f"stroke: {pictures.UP_COLOR}"), 6)
        genes = page.by_id("genes-table")[2]
        self.assertIn("A2" + "3" + "yes" + "-1.5" + "down", genes)
        heads = [e[2] for e in page.found if e[0] == "th" and e[1].get("data-type")]
        self.assertIn("Direction", heads)
        self.assertIn("Up", heads)

    def test_report_without_optional_files(self):
        page = self.report(optional=False)
        self.assertEqual(len(page.select("figure", class_="module")),
                         len(run_fixture.MODULE_ORDER))
        self.assertIn("No tiny_neighborhood.txt", page.by_id("scan")[2])
        self.assertEqual(len(page.select("svg")), len(run_fixture.MODULE_ORDER))
        heads = [e[2] for e in page.found if e[0] == "th" and e[1].get("data-type")]
        self.assertNotIn("Permutation p", heads)
        self.assertNotIn("Importance", heads)
        self.assertIn("parameters are not known", page.by_id("parameters-table")[2])

    def test_drawn_modules_are_capped(self):
        self.inputs = run_fixture.write_run(self.dir)
        output = os.path.join(self.dir, "report.html")
        status, _, errors = self.run_args("report", output, "--max-modules", "2")
        self.assertEqual(status, 0, errors)
        with open(output, encoding="utf-8") as handle:
            page = Elements(handle.read())
        self.assertEqual(len(page.select("figure", class_="module")), 2)
        # Every module stays in the table; only the drawn ones link to their picture.
        links = [e[1]["href"] for e in page.select("a") if e[1]["href"].startswith("#module-")]
        self.assertEqual(links, [f"#module-{n}" for n in run_fixture.EVIDENCE_ORDER[:2]])
        numbers = [e[2] for e in page.select("td") if e[1].get("data-value") in
                   {str(n) for n in run_fixture.MODULES} and e[2].isdigit()]
        self.assertTrue(set(map(int, numbers)) >= set(run_fixture.MODULES))

    def test_large_modules_are_drawn_in_part(self):
        self.inputs = run_fixture.write_run(self.dir)
        output = os.path.join(self.dir, "report.html")
        limit = report.REPORT_GENES_DRAWN
        report.REPORT_GENES_DRAWN = 3
        try:
            status, _, errors = self.run_args("report", output)
        finally:
            report.REPORT_GENES_DRAWN = limit
        self.assertEqual(status, 0, errors)
        with open(output, encoding="utf-8") as handle:
            page = Elements(handle.read())
        captions = {f[1]["id"]: f[2] for f in page.select("figure", class_="module")}
        for number, (genes, _, _) in run_fixture.MODULES.items():
            with self.subTest(number):
                caption = captions[f"module-{number}"]
                self.assertEqual(f"module {number}: 3 of its {len(genes)} genes" in caption,
                                 len(genes) > 3, caption)
                self.assertEqual("(the 3 most important genes drawn)" in caption,
                                 len(genes) > 3, caption)

    def test_wrong_runs_are_reported(self):
        prefix = os.path.join(self.dir, run_fixture.JOB)
        # (case, change to the run, extra arguments, text in the message)
        cases = [
            ("wrong job name", None, ["--job", "other"], "other_genes_S_N.txt: no such file"),
            ("two clusterings", ("_genes_40_0.05.txt", run_fixture.members_text()), [],
             "has 2 clusterings (30_0.1, 40_0.05); choose one with --clustering"),
            ("unknown clustering", None, ["--clustering", "1_2"], "tiny_genes_1_2.txt"),
            ("significance of another run",
             ("_significance_30_0.1.txt", run_fixture.SIGNIFICANCE + "99\t2\t1\t1\t1\t1\t1\t1\n"),
             [], "module 99 is not in"),
            ("gene sets of another run",
             ("_gene_sets_30_0.1.txt", run_fixture.GENE_SETS + "98\tS\td\t2\t5\t2\t1\t2\t0.1\t0.2\tX,Y\n"),
             [], "line 7: module 98 is not in"),
            ("modules of another network", ("_genes_30_0.1.txt",
                                            run_fixture.members_text() + "ZZ\t12\t0\n"),
             [], "gene 'ZZ' is not in"),
            ("weight threshold of 0", None, ["--weight_threshold", "0"], None),
        ]
        for name, change, extra, message in cases:
            with self.subTest(name):
                for entry in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, entry))
                self.inputs = run_fixture.write_run(self.dir)
                if change:
                    run_fixture.write(prefix + change[0], change[1])
                output = os.path.join(self.dir, "report.html")
                if message is None:
                    with self.assertRaises(SystemExit), contextlib.redirect_stderr(io.StringIO()):
                        self.run_args("report", output, *extra)
                    continue
                status, _, errors = self.run_args("report", output, *extra)
                self.assertEqual(status, 2, errors)
                self.assertIn(message, errors)
                self.assertFalse(os.path.exists(output))


class Cytoscape_test(Command_case):
    def export(self, optional=True):
        import networkx
        self.inputs = run_fixture.write_run(self.dir, optional=optional)
        prefix = os.path.join(self.dir, "tiny_export")
        status, _, errors = self.run_args("cytoscape", prefix)
        self.assertEqual(status, 0, errors)
        return prefix, networkx.read_graphml(prefix + ".graphml")

    def test_graphml_round_trip_keeps_every_attribute_and_type(self):
        prefix, graph = self.export()
        clustered = {g for genes, _, _ in run_fixture.MODULES.values() for g in genes}
        self.assertEqual(set(graph.nodes), clustered)
        scores = pictures.read_importance(f"{self.dir}/tiny_gene_importance_0.5.txt")
        for number, (genes, seeds, _) in run_fixture.MODULES.items():
            for gene in genes:
                with self.subTest(gene):
                    attributes = graph.nodes[gene]
                    self.assertIs(type(attributes["module"]), int)
                    self.assertEqual(attributes["module"], number)
                    self.assertIs(attributes["seed"], gene in seeds)
                    self.assertIs(type(attributes["initial_weight"]), float)
                    self.assertIs(type(attributes["importance"]), float)
                    self.assertEqual(attributes["importance"], scores[gene])
                    self.assertEqual(attributes["label"], gene)
        # The weight as listed, sign kept, and its direction; an unlisted gene has none.
        self.assertEqual(graph.nodes["A2"]["initial_weight"], -1.5)
        self.assertEqual(graph.nodes["A2"]["direction"], "down")
        self.assertEqual(graph.nodes["A1"]["direction"], "up")
        self.assertEqual(graph.nodes["D2"]["initial_weight"], 0.0)
        self.assertNotIn("direction", graph.nodes["D2"])

        inside = {tuple(sorted(e)): n for n, (_, _, edges) in run_fixture.MODULES.items()
                  for e in edges}
        expected = set(inside) | set(run_fixture.BETWEEN_EDGES)
        self.assertEqual({tuple(sorted(e)) for e in graph.edges}, expected)
        for a, b, attributes in graph.edges(data=True):
            pair = tuple(sorted((a, b)))
            with self.subTest(pair):
                self.assertIs(type(attributes["weight"]), float)
                self.assertIs(attributes["inside_module"], pair in inside)
                if pair in inside:
                    self.assertEqual(attributes["module"], inside[pair])
                    self.assertEqual(attributes["source_module"], inside[pair])
                else:
                    self.assertNotIn("module", attributes)
                    self.assertEqual((attributes["source_module"], attributes["target_module"]),
                                     run_fixture.BETWEEN_EDGES[pair])
                    self.assertIs(type(attributes["target_module"]), int)
        self.assertEqual(graph.edges["A3", "A4"]["weight"], 2.5)

    def test_a_gzip_network_gives_the_same_report_and_export(self):
        self.inputs = run_fixture.write_run(self.dir, optional=True)
        network, gene_list = self.inputs
        with open(network, "rb") as plain:
            packed = gzip.compress(plain.read())
        compressed = network + ".gz"
        with open(compressed, "wb") as out:
            out.write(packed)
        made = {}
        for name, path in (("plain", network), ("gzip", compressed)):
            self.inputs = (path, gene_list)
            prefix = os.path.join(self.dir, name)
            status, _, errors = self.run_args("cytoscape", prefix)
            self.assertEqual(status, 0, errors)
            status, _, errors = self.run_args("report", prefix + ".html")
            self.assertEqual(status, 0, errors)
            with open(prefix + "_edges.tsv") as edges, open(prefix + "_nodes.tsv") as nodes:
                made[name] = (edges.read(), nodes.read())
        self.assertEqual(made["plain"], made["gzip"])

    def test_tables_hold_what_the_graphml_holds(self):
        prefix, graph = self.export()
        with open(prefix + "_nodes.tsv") as handle:
            nodes = [line.rstrip("\n").split("\t") for line in handle]
        with open(prefix + "_edges.tsv") as handle:
            edges = [line.rstrip("\n").split("\t") for line in handle]
        self.assertEqual(nodes[0], ["Gene", "module", "seed", "initial_weight", "direction", "importance",
                                    "gene_sets"])
        self.assertEqual(edges[0], ["GeneA", "GeneB", "weight", "inside_module", "module",
                                    "source_module", "target_module"])
        self.assertEqual(len(nodes) - 1, graph.number_of_nodes())
        self.assertEqual(len(edges) - 1, graph.number_of_edges())
        for gene, module, seed, weight, direction, importance, gene_sets in nodes[1:]:
            self.assertEqual(direction, graph.nodes[gene].get("direction", ""))
            self.assertEqual(gene_sets, "; ".join(run_fixture.TOP_SETS[int(module)]))
            self.assertEqual(gene_sets, graph.nodes[gene].get("gene_sets", ""))
            self.assertEqual(int(module), graph.nodes[gene]["module"])
            self.assertEqual(seed == "true", graph.nodes[gene]["seed"])
            self.assertEqual(float(importance), graph.nodes[gene]["importance"])
        between = [row for row in edges[1:] if row[3] == "false"]
        self.assertEqual(sorted(row[:2] for row in between),
                         sorted(list(pair) for pair in run_fixture.BETWEEN_EDGES))
        self.assertTrue(all(row[4] == "" for row in between))

    def test_export_without_importance_leaves_the_score_out(self):
        prefix, graph = self.export(optional=False)
        self.assertTrue(all("importance" not in a for _, a in graph.nodes(data=True)))
        with open(prefix + ".graphml") as handle:
            self.assertNotIn('attr.name="importance"', handle.read())


class Significance_picture_test(Command_case):
    def test_module_titles_carry_the_permutation_p(self):
        import xml.etree.ElementTree as ElementTree
        run_fixture.write_run(self.dir)
        prefix = os.path.join(self.dir, run_fixture.JOB)
        status, _, errors = self.run_command(
            "modules", f"{prefix}_modules_30_0.1.txt", f"{prefix}_genes_30_0.1.txt",
            "--significance", f"{prefix}_significance_30_0.1.txt", "-o", prefix + "_pictures")
        self.assertEqual(status, 0, errors)
        texts = {}
        for element in ElementTree.parse(prefix + "_pictures.svg").iter():
            if element.tag.endswith("text"):
                content = "".join(element.itertext())
                texts[content] = element.get("style", "")
        # (title line, whether it is drawn in the significance colour)
        cases = [("permutation p = 0.01 (< 0.05)", True), ("permutation p = 0.2", False),
                 ("permutation p = 0.5", False), ("permutation p = n/a", False)]
        for line, marked in cases:
            with self.subTest(line):
                match = [style for text, style in texts.items() if line in text.splitlines()]
                self.assertEqual(len(match), 1, sorted(texts))
                self.assertEqual(pictures.SIGNIFICANT_COLOR in match[0], marked, match[0])


class Module_neighbours_test(Command_case):
    """One module with its first neighbours, from the command line and the package."""

    def setUp(self):
        super().setUp()
        self.inputs = run_fixture.write_run(self.dir, optional=True)

    def data(self):
        files = run_files.find_run_files(run_fixture.JOB, self.dir, None)
        return run_files.Run_data(files, *self.inputs, None)

    def test_the_neighbours_are_those_with_an_edge_into_the_module(self):
        from tavenor.results import neighbours
        # Module 3 (A1 to A4) touches B1 (module 7) and X1 (in no module); module 20 touches C2.
        cases = [(3, 40, ["B1", "X1"], 2), (3, 1, ["B1"], 2), (20, 40, ["C2"], 1), (7, 0, [], 1)]
        for number, most, kept, total in cases:
            with self.subTest(number=number, most=most):
                module, drawn, found, edges, _ = neighbours.module_neighbours(self.data(), number, most)
                self.assertEqual(drawn, kept)
                self.assertEqual(found, total)
                inside = set(module.genes)
                self.assertTrue(all(a in inside or b in inside for a, b in edges))
                self.assertTrue(all(a in inside | set(drawn) and b in inside | set(drawn) for a, b in edges))

    def test_the_command_and_the_package_draw_it(self):
        network, gene_list = self.inputs
        prefix = os.path.join(self.dir, "module3")
        status, output, errors = self.run_args("neighbours", prefix, "--module", "3")
        self.assertEqual(status, 0, errors)
        with open(prefix + ".svg", encoding="utf-8") as handle:
            svg = handle.read()
        for text in ("Module 3 of job tiny: 4 genes, 2 seeds, permutation p 0.2", ">X1<", ">B1<",
                     "1 of those drawn is a seed gene"):
            self.assertIn(text, svg)
        self.assertIn(f"stroke: {pictures.DOWN_COLOR}", svg)  # A2, listed at -1.5
        import tavenor
        tavenor.draw_module_neighbours(run_fixture.JOB, 3, os.path.join(self.dir, "package"), network, gene_list,
                                       folder=self.dir)
        self.assertTrue(os.path.getsize(os.path.join(self.dir, "package.png")) > 0)

    def test_a_module_the_run_does_not_have_is_named(self):
        status, _, errors = self.run_args("neighbours", os.path.join(self.dir, "x"), "--module", "99")
        self.assertEqual(status, 2)
        self.assertIn("no module numbered 99", errors)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x.png")))
