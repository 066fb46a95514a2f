#!/usr/bin/python3
"""Tests of tavenor.pictures and the tavenor-plot launcher on small result files in Tavenor's formats.

Run in the suite with pytest (skipped when python3-matplotlib or python3-networkx is missing).
With TAVENOR_PICTURES_RESULTS=DIR it also draws every result file found in DIR
(for example a folder made by scripts/run-example.sh).
"""

import contextlib
import glob
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import pytest

for _module in ("matplotlib", "networkx"):
    pytest.importorskip(_module)

from tavenor import cli, pictures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "..", "tools", "tavenor-plot")

HEADER = ("similarity threshold\tclustered genes\tclustered seed gene numbers\t"
          "largest module size\tseed genes in largest\tsecond largest module size\t"
          "seed gene in 2nd largest\t\n")

# Three genes A, B, C (A and C seeds). At 0.85 C founds module 2, at 0.8 it joins
# module 1. Blocks out of threshold order, and 0.85 twice, as a parallel scan
# with two equal thresholds writes them.
SCAN_TWO_THRESHOLDS = HEADER + (
    "0.8\t2\t1\t2\t1\t0\t0\t\n"
    "0.8\t3\t2\t3\t2\t0\t0\t\n"
    "0.85\t2\t1\t2\t1\t0\t0\t\n"
    "0.85\t3\t2\t2\t1\t1\t1\t\n"
    "0.85\t2\t1\t2\t1\t0\t0\t\n"
    "0.85\t3\t2\t2\t1\t1\t1\t\n")


def level_one_scan():
    """Six blocks, as -P 1 writes them; the two strictest thresholds are equal."""
    text = HEADER
    for threshold in ["0.04", "0.09", "0.09", "0.02", "0.03", "0.05"]:
        for clustered in range(2, 6):
            text += f"{threshold}\t{clustered}\t1\t{clustered - 1}\t1\t1\t0\t\n"
    return text


EDGES = ("GeneA\tGeneB\tModule_num\n"
         "ATF3\tJUN\t2\n"
         "JUN\tFOS\t2\n")
# Module 2 has edges; module 5 has none and must still be drawn.
MEMBERS = ("Gene\tModule\tseed_gene\n"
           "ATF3\t2\t1\n"
           "EGR1\t5\t0\n"
           "FOS\t2\t0\n"
           "JUN\t2\t1\n"
           "MYC\t5\t1\n")
IMPORTANCE = ("Gene\tdensity_score\n"
              "ATF3\t0.0123457\n"
              "EGR1\t1.5e-05\n"
              "FOS\t0.004\n"
              "JUN\t0.2\n"
              "MYC\t0.0666667\n"
              "TP53\t0.001\n")


def many_modules(count):
    edges = "GeneA\tGeneB\tModule_num\n"
    members = "Gene\tModule\tseed_gene\n"
    rows = []
    for module in range(1, count + 1):
        genes = [f"G{module:02d}_{k}" for k in range(2 + module % 4)]
        for a, b in zip(genes, genes[1:]):
            edges += f"{a}\t{b}\t{module}\n"
        rows += [(gene, module, k % 2) for k, gene in enumerate(genes)]
    for gene, module, seed in sorted(rows):
        members += f"{gene}\t{module}\t{seed}\n"
    return edges, members


def png_size(path):
    with open(path, "rb") as handle:
        head = handle.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    assert head[12:16] == b"IHDR", f"{path} has no IHDR chunk first"
    return struct.unpack(">II", head[16:24])


def svg_size_points(path):
    root = ElementTree.parse(path).getroot()
    return (float(root.get("width").removesuffix("pt")),
            float(root.get("height").removesuffix("pt")))




class Plot_case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavenor-pictures-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w", newline="") as out:
            out.write(text)
        return path

    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True,
                              cwd=self.dir, timeout=300)

    def assert_pictures(self, prefix, width, height):
        """PNG and SVG exist; the PNG has the pixel size, the SVG the same size at 72 pt/inch."""
        png, svg = prefix + ".png", prefix + ".svg"
        self.assertTrue(os.path.isfile(png), png)
        self.assertTrue(os.path.isfile(svg), svg)
        self.assertEqual(png_size(png), (width, height))
        svg_width, svg_height = svg_size_points(svg)
        self.assertAlmostEqual(svg_width, width * 0.72, places=3)
        self.assertAlmostEqual(svg_height, height * 0.72, places=3)
        self.assertEqual(glob.glob(os.path.join(self.dir, "*.partial")), [])
        with open(svg, encoding="utf-8") as handle:
            return handle.read()


class Neighborhood_test(Plot_case):
    def test_draws_each_distinct_threshold_once(self):
        path = self.write("run1_neighborhood.txt", SCAN_TWO_THRESHOLDS)
        result = self.run_tool("neighborhood", path, "-o", os.path.join(self.dir, "scan"))
        self.assertEqual(result.returncode, 0, result.stderr)
        svg = self.assert_pictures(os.path.join(self.dir, "scan"), 1040, 1000)
        self.assertIn("Neighborhood scan of job run1: module growth", svg)
        self.assertIn(">0.85<", svg)
        self.assertIn(">0.8<", svg)

        blocks = pictures.read_neighborhood(path)
        self.assertEqual([b.threshold_text for b in blocks], ["0.85", "0.8"])
        self.assertEqual(blocks[0].rows, [(2, 1, 2, 1, 0, 0), (3, 2, 2, 1, 1, 1)])
        self.assertEqual(blocks[1].rows, [(2, 1, 2, 1, 0, 0), (3, 2, 3, 2, 0, 0)])

    def test_level_one_blocks_are_labelled_with_their_neighborhoods(self):
        # Strictest threshold first: 0.09 twice (0.05, 0.1), 0.05, 0.04, 0.03, 0.02.
        path = self.write("lvl_neighborhood.txt", level_one_scan())
        blocks = pictures.read_neighborhood(path)
        self.assertEqual([(b.threshold_text, b.neighborhoods) for b in blocks],
                         [("0.09", [0.05, 0.1]), ("0.05", [0.15]), ("0.04", [0.2]),
                          ("0.03", [0.25]), ("0.02", [0.3])])
        result = self.run_tool("neighborhood", path, "-o", "lvl")
        self.assertEqual(result.returncode, 0, result.stderr)
        svg = self.assert_pictures(os.path.join(self.dir, "lvl"), 1040, 1000)
        self.assertIn("0.09  (-n 0.05, 0.1)", svg)

    def test_thresholds_that_print_alike_stay_apart(self):
        # Two runs whose thresholds print the same but whose rows differ.
        text = HEADER + ("0.5\t2\t1\t2\t1\t0\t0\t\n0.5\t3\t1\t3\t1\t0\t0\t\n"
                         "0.5\t2\t1\t2\t1\t0\t0\t\n0.5\t3\t1\t2\t1\t1\t0\t\n")
        blocks = pictures.read_neighborhood(self.write("a_neighborhood.txt", text))
        self.assertEqual(len(blocks), 2)

    def test_crlf_line_ends_read_alike(self):
        plain = pictures.read_neighborhood(self.write("p_neighborhood.txt", SCAN_TWO_THRESHOLDS))
        crlf = pictures.read_neighborhood(
            self.write("c_neighborhood.txt", SCAN_TWO_THRESHOLDS.replace("\n", "\r\n")))
        self.assertEqual([b.content() for b in plain], [b.content() for b in crlf])

    def test_header_only_file_gives_a_picture_with_a_note(self):
        path = self.write("one_neighborhood.txt", HEADER)
        result = self.run_tool("neighborhood", path, "-o", "one")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("no rows", result.stderr)
        self.assert_pictures(os.path.join(self.dir, "one"), 1040, 1000)


class Scan_picture_test(Plot_case):
    """The scan drawn to be read: at most ten thresholds, the run's own marked, the axis where -s acts."""

    @staticmethod
    def blocks(count, crossing=None):
        made = []
        for index in range(count):
            block = pictures.Scan_block(0.1 - index / 1000, f"{0.1 - index / 1000:g}")
            block.neighborhoods = [round(0.01 * (index + 1), 2)]
            # The largest module reaches 30 genes at clustered gene crossing[index] (default 100).
            at = (crossing or {}).get(index, 100)
            block.rows = [(x, 1, 30 if x >= at else 1, 1, 0, 0) for x in range(2, 1001)]
            made.append(block)
        return made

    def test_at_most_ten_thresholds_with_the_mark(self):
        cases = [(6, None, list(range(6))), (99, None, None), (99, 50, None), (99, 1, None), (11, 5, None)]
        for count, marked, expected in cases:
            with self.subTest(count=count, marked=marked):
                drawn = pictures.blocks_drawn(self.blocks(count), marked)
                if expected is not None:
                    self.assertEqual(drawn, expected)
                self.assertLessEqual(len(drawn), pictures.SCAN_LINES_DRAWN)
                self.assertEqual(drawn, sorted(set(drawn)))
                self.assertIn(0, drawn)
                self.assertIn(count - 1, drawn)
                if marked is not None:
                    self.assertIn(marked, drawn)

    def test_the_mark_is_found_by_its_neighborhood(self):
        blocks = self.blocks(5)
        self.assertEqual(pictures.marked_block(blocks, 0.03), 2)
        self.assertIsNone(pictures.marked_block(blocks, 0.5))
        self.assertIsNone(pictures.marked_block(blocks, None))

    def test_the_axis_stops_where_the_size_has_acted(self):
        blocks = self.blocks(5, crossing={0: 40, 1: 80, 2: 120, 3: 160, 4: 900})
        self.assertEqual(pictures.scan_zoom(blocks, 30, 1), 160)     # twice the marked crossing
        self.assertEqual(pictures.scan_zoom(blocks, 30, None), 240)  # twice the middle crossing
        self.assertEqual(pictures.scan_zoom(blocks, 300, None), None)  # never reached: all of it
        self.assertIsNone(pictures.scan_zoom(blocks, None, None))
        self.assertEqual(pictures.scan_zoom(self.blocks(1, {0: 2}), 30, 0), 60)  # at least 2 x -s

    def test_the_command_marks_and_zooms(self):
        path = self.write("lvl_neighborhood.txt", level_one_scan())
        result = self.run_tool("neighborhood", path, "--size", "2", "--mark", "0.2", "-o", "marked")
        self.assertEqual(result.returncode, 0, result.stderr)
        svg = self.assert_pictures(os.path.join(self.dir, "marked"), 1040, 1000)
        self.assertIn("0.04  (-n 0.2)  &lt;- -n 0.2", svg)
        self.assertIn("-s 2", svg)


class Title_names_test(unittest.TestCase):
    """The titles name the job, and the clustering, from the file's name; any other name is shown whole."""

    CASES = [
        # (what the title names, the file, the text)
        ("job", "out/run1_neighborhood.txt", "run1"),
        ("job", "my_run_neighborhood.txt", "my_run"),
        ("job", "_neighborhood.txt", ""),
        ("job", "scan.tsv", "scan.tsv"),
        ("job", "out/run1_neighborhood.txt.gz", "run1_neighborhood.txt.gz"),
        ("clustering", "out/run1_genes_30_0.1.txt", "run1 (size 30, neighborhood 0.1)"),
        ("clustering", "my_run_genes_0_1e-05.txt", "my_run (size 0, neighborhood 1e-05)"),
        ("clustering", "a_genes_1_2_genes_3_4.txt", "a_genes_1_2 (size 3, neighborhood 4)"),
        ("clustering", "run1_genes_30.txt", "run1_genes_30.txt"),
        ("clustering", "members.tsv", "members.tsv"),
    ]

    def test_names(self):
        for what, path, text in self.CASES:
            with self.subTest(path):
                name = pictures.job_of if what == "job" else pictures.clustering_name
                self.assertEqual(name(path), text)


class Modules_test(Plot_case):
    def test_two_modules_with_importance(self):
        edges = self.write("run1_modules_30_0.1.txt", EDGES)
        members = self.write("run1_genes_30_0.1.txt", MEMBERS)
        scores = self.write("run1_gene_importance_0.5.txt", IMPORTANCE)
        before = {p: os.stat(p).st_mtime_ns for p in (edges, members, scores)}
        result = self.run_tool("modules", edges, members, "--importance", scores,
                               "-o", "run1_modules_30_0.1")
        self.assertEqual(result.returncode, 0, result.stderr)
        svg = self.assert_pictures(os.path.join(self.dir, "run1_modules_30_0.1"), 960, 550)
        for text in ("module 2: 3 genes, 2 seeds, 2 edges", "module 5: 2 genes, 1 seed, 0 edges",
                     ">EGR1<", ">MYC<", "run1 (size 30, neighborhood 0.1)"):
            self.assertIn(text, svg)
        self.assertEqual({p: os.stat(p).st_mtime_ns for p in before}, before)
        with open(edges) as handle:
            self.assertEqual(handle.read(), EDGES)

    def test_at_most_24_modules_are_drawn(self):
        edge_text, member_text = many_modules(30)
        edges = self.write("big_modules_0_0.1.txt", edge_text)
        members = self.write("big_genes_0_0.1.txt", member_text)
        result = self.run_tool("modules", edges, members, "-o", "big")
        self.assertEqual(result.returncode, 0, result.stderr)
        svg = self.assert_pictures(os.path.join(self.dir, "big"), 1440, 6 * 360 + 70)
        self.assertIn("30 modules, the 24 largest shown", svg)

    def test_one_chosen_module(self):
        edges = self.write("run1_modules_30_0.1.txt", EDGES)
        members = self.write("run1_genes_30_0.1.txt", MEMBERS)
        result = self.run_tool("modules", edges, members, "--module", "5", "-o", "m5")
        self.assertEqual(result.returncode, 0, result.stderr)
        svg = self.assert_pictures(os.path.join(self.dir, "m5"), 640, 710)
        self.assertNotIn(">JUN<", svg)

    def test_no_modules_gives_a_picture_with_a_note(self):
        edges = self.write("e_modules_0_0.1.txt", "GeneA\tGeneB\tModule_num\n")
        members = self.write("e_genes_0_0.1.txt", "Gene\tModule\tseed_gene\n")
        result = self.run_tool("modules", edges, members, "-o", "empty")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_pictures(os.path.join(self.dir, "empty"), 640, 710)


class Error_test(Plot_case):
    """Wrong input: a message naming the file and the fault, exit 2, no pictures."""

    CASES = [
        # (name, files to write, arguments, the file the message names, text in the message)
        ("missing file", {}, ["neighborhood", "absent_neighborhood.txt"],
         "absent_neighborhood.txt", "no such file"),
        ("genes file given as scan file", {"r_genes_30_0.1.txt": MEMBERS},
         ["neighborhood", "r_genes_30_0.1.txt"], "r_genes_30_0.1.txt",
         "this is a gene membership file"),
        ("unknown header", {"x_neighborhood.txt": "a\tb\n1\t2\n"},
         ["neighborhood", "x_neighborhood.txt"], "x_neighborhood.txt", "wrong header"),
        ("empty file", {"x_neighborhood.txt": ""},
         ["neighborhood", "x_neighborhood.txt"], "x_neighborhood.txt", "empty"),
        ("row with six values", {"x_neighborhood.txt": HEADER + "0.8\t2\t1\t2\t1\t0\t\n"},
         ["neighborhood", "x_neighborhood.txt"], "x_neighborhood.txt", "line 2: 6 fields"),
        ("count that is no number", {"x_neighborhood.txt": HEADER + "0.8\t2\t1\tmany\t1\t0\t0\t\n"},
         ["neighborhood", "x_neighborhood.txt"], "x_neighborhood.txt",
         "largest module size 'many' is not a whole number"),
        ("threshold that is no number", {"x_neighborhood.txt": HEADER + "x\t2\t1\t2\t1\t0\t0\t\n"},
         ["neighborhood", "x_neighborhood.txt"], "x_neighborhood.txt", "line 2"),
        ("module larger than the clustered genes",
         {"x_neighborhood.txt": HEADER + "0.8\t2\t1\t3\t1\t0\t0\t\n"},
         ["neighborhood", "x_neighborhood.txt"], "x_neighborhood.txt", "inconsistent"),
        ("files swapped", {"r_modules_30_0.1.txt": EDGES, "r_genes_30_0.1.txt": MEMBERS},
         ["modules", "r_genes_30_0.1.txt", "r_modules_30_0.1.txt"], "r_genes_30_0.1.txt",
         "expected a module edge file"),
        ("seed flag other than 0 or 1",
         {"r_modules_30_0.1.txt": EDGES, "r_genes_30_0.1.txt": MEMBERS.replace("MYC\t5\t1", "MYC\t5\t2")},
         ["modules", "r_modules_30_0.1.txt", "r_genes_30_0.1.txt"], "r_genes_30_0.1.txt",
         "line 6: seed_gene '2'"),
        ("edge of a gene outside its module",
         {"r_modules_30_0.1.txt": EDGES + "JUN\tMYC\t2\n", "r_genes_30_0.1.txt": MEMBERS},
         ["modules", "r_modules_30_0.1.txt", "r_genes_30_0.1.txt"], "r_modules_30_0.1.txt",
         "line 4: gene 'MYC' is not in module 2"),
        ("gene listed twice",
         {"r_modules_30_0.1.txt": EDGES, "r_genes_30_0.1.txt": MEMBERS + "JUN\t2\t1\n"},
         ["modules", "r_modules_30_0.1.txt", "r_genes_30_0.1.txt"], "r_genes_30_0.1.txt",
         "listed twice"),
        ("scan file given as importance file",
         {"r_modules_30_0.1.txt": EDGES, "r_genes_30_0.1.txt": MEMBERS,
          "r_neighborhood.txt": SCAN_TWO_THRESHOLDS},
         ["modules", "r_modules_30_0.1.txt", "r_genes_30_0.1.txt", "--importance",
          "r_neighborhood.txt"], "r_neighborhood.txt", "this is a neighborhood file"),
        ("score that is no number",
         {"r_modules_30_0.1.txt": EDGES, "r_genes_30_0.1.txt": MEMBERS,
          "r_gene_importance_0.5.txt": "Gene\tdensity_score\nJUN\tabc\n"},
         ["modules", "r_modules_30_0.1.txt", "r_genes_30_0.1.txt", "--importance",
          "r_gene_importance_0.5.txt"], "r_gene_importance_0.5.txt", "'abc' is not a number"),
        ("output over an input file", {"scan.svg": SCAN_TWO_THRESHOLDS},
         ["neighborhood", "scan.svg", "-o", "scan"], "scan.svg", "would overwrite an input file"),
        ("missing output folder", {"r_neighborhood.txt": SCAN_TWO_THRESHOLDS},
         ["neighborhood", "r_neighborhood.txt", "-o", "no/such/folder/scan"], "no/such/folder",
         "does not exist"),
    ]

    def run_in_process(self, args):
        """Runs the command's main() here: the cases stay fast without a Python start each."""
        errors = io.StringIO()
        cwd = os.getcwd()
        os.chdir(self.dir)
        try:
            with contextlib.redirect_stderr(errors), contextlib.redirect_stdout(io.StringIO()):
                status = cli.main(args)
        finally:
            os.chdir(cwd)
        return status, errors.getvalue()

    def test_wrong_inputs(self):
        for name, files, args, named, message in self.CASES:
            with self.subTest(name):
                for entry in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, entry))
                for file_name, text in files.items():
                    self.write(file_name, text)
                if "-o" not in args:
                    args = args + ["-o", "out"]
                status, errors = self.run_in_process(args)
                self.assertEqual(status, 2, errors)
                self.assertIn(named, errors)
                self.assertIn(message, errors)
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(files))
                for file_name, text in files.items():
                    with open(os.path.join(self.dir, file_name), newline="") as handle:
                        self.assertEqual(handle.read(), text)

    def test_command_exits_with_status_2(self):
        self.write("r_genes_30_0.1.txt", MEMBERS)
        for args in (["neighborhood", "absent_neighborhood.txt", "-o", "out"],
                     ["neighborhood", "r_genes_30_0.1.txt", "-o", "out"]):
            with self.subTest(args[1]):
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith(f"tavenor-plot: {args[1]}: "),
                                result.stderr)
                self.assertNotIn("Traceback", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "out.png")))


@unittest.skipUnless(os.environ.get("TAVENOR_PICTURES_RESULTS"), "TAVENOR_PICTURES_RESULTS not set")
class Real_results_test(Plot_case):
    """Draws the result files of a real run, e.g. a folder made by scripts/run-example.sh."""

    def test_draws_every_result_file(self):
        folder = os.path.abspath(os.environ["TAVENOR_PICTURES_RESULTS"])
        scans = glob.glob(os.path.join(folder, "*_neighborhood.txt"))
        member_files = [path for path in glob.glob(os.path.join(folder, "*_genes_*.txt"))
                        if re.search(r"_genes_[^_]+_[^_]+\.txt$", path)]
        self.assertTrue(scans or member_files, f"no result files in {folder}")
        for scan in scans:
            with self.subTest(scan):
                prefix = os.path.join(self.dir, os.path.basename(scan)[:-4])
                result = self.run_tool("neighborhood", scan, "-o", prefix)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertGreater(min(png_size(prefix + ".png")), 0)
        for members in member_files:
            with self.subTest(members):
                edges = members.replace("_genes_", "_modules_")
                prefix = os.path.join(self.dir, os.path.basename(edges)[:-4])
                args = ["modules", edges, members, "-o", prefix]
                importance = glob.glob(os.path.join(folder, "*_gene_importance_*.txt"))
                if importance:
                    args += ["--importance", importance[0]]
                result = self.run_tool(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertGreater(min(png_size(prefix + ".png")), 0)
