#!/usr/bin/python3
"""tavenor-mpi under mpirun against the one-process tavenor on the same inputs.

usage: mpi_runs.py CASE TAVENOR SOURCE_DIR -- LAUNCHER...

LAUNCHER is the whole command that starts tavenor-mpi on R ranks (mpirun with its flags, the
rank count and the program); the program's own arguments are appended to it. Cases:

  example      the bundled example, every step, with each way of keeping the kernel (a text
               file, a .npy file, no file), and -n auto
  generated    a generated 2,000-gene network, -D -G -P 4 -C -s 30 --permutations 99, and
               -D -G -P 4 -C -s 30 without them (with each way of keeping the kernel)
  kernel-input the example again from a kernel file (--diffusion_kernel), text and .npy
  no-scan      the generated network, -D -G -C -s 30 --permutations 99 (no -P: the clustering's
               rows are computed again), with a text file and with none
  small-lists  a generated 1,000-gene network with room for the candidate lists too small
               for one look at the rows: gathered in groups of thresholds and in ranges of rows
               (with -P 1, with --permutations 6, with -C alone), the same warning, files and
               console; and too small for the permutations' lists: one message, status 255
  bad-network  a network file with a bad line: one message, status 255, no files left
  full-disk    the kernel file on a tiny tmpfs: one message, status 255, no kernel file
               and no temporary left (skipped, 77, where a tmpfs cannot be mounted)
  locked       the job's lock held (as another run of the job holds it): one message, status
               255, and the folder as it was, a temporary file of the job's included

Every output file and the console output must be byte-identical to the one-process run.
"""
import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77

# How a run keeps its kernel (its name in the job, its options).
KERNEL_VARIANTS = [("text", []), ("npy", ["--kernel_file_format", "npy"]), ("none", ["--no_kernel_file"])]


def run(command, cwd, threads, extra_env=None):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), **(extra_env or {}))
    done = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    return done.returncode, done.stdout, done.stderr


def files_of(folder):
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def compare_runs(one, many, one_dir, many_dir):
    if one[0] != many[0]:
        fail("status %d one process, %d under mpirun" % (one[0], many[0]))
    if one[1] != many[1]:
        fail("standard output differs:\n--- one process\n%s\n--- mpirun\n%s" % (one[1].decode(), many[1].decode()))
    if one[2] != many[2]:
        fail("standard error differs:\n--- one process\n%s\n--- mpirun\n%s" % (one[2].decode(), many[2].decode()))
    a, b = files_of(one_dir), files_of(many_dir)
    if sorted(a) != sorted(b):
        fail("files differ: %s against %s" % (sorted(a), sorted(b)))
    for name in a:
        if a[name] != b[name]:
            fail("%s differs between the one-process run and mpirun" % name)
    print("same status, console and %d files: %s" % (len(a), ", ".join(sorted(a))))


def generate(source, folder, genes, seed):
    network, gene_list = os.path.join(folder, "network.tsv"), os.path.join(folder, "genes.tsv")
    subprocess.run(["/usr/bin/python3", os.path.join(source, "bench", "generate_inputs.py"), "--genes", str(genes),
                    "--seed", str(seed), "--network", network, "--gene-list", gene_list], check=True)
    return network, gene_list


def check_failure(one, many, many_dir, message_part):
    """The failure of the one-process run, once, with status 255 and nothing left behind."""
    if one[0] != 255:
        fail("the one-process run ended with %d, not 255" % one[0])
    message = one[2].decode()
    if message_part not in message:
        fail("unexpected one-process message: %r" % message)
    if many[0] != 255:
        fail("mpirun ended with %d, not 255" % many[0])
    if one[1] != many[1]:
        fail("standard output differs:\n--- one process\n%s\n--- mpirun\n%s" % (one[1].decode(), many[1].decode()))
    errors = many[2].decode()
    if errors.count(message) != 1:
        fail("the message %r is not printed exactly once under mpirun:\n%s" % (message, errors))
    print("one message (%r), status 255" % message.strip())


def main(argv):
    if "--" not in argv or argv.index("--") != 4:
        print(__doc__)
        return 2
    case, tavenor, source = argv[1:4]
    launcher = argv[5:]
    work = tempfile.mkdtemp(prefix="tavenor-mpi-")
    try:
        one_dir, many_dir = os.path.join(work, "one"), os.path.join(work, "many")
        os.mkdir(one_dir)
        os.mkdir(many_dir)
        examples = os.path.join(source, "examples")
        example = ["--network", os.path.join(examples, "network.tsv"),
                   "--gene_list", os.path.join(examples, "gene_list.tsv")]
        if case == "example":
            for name, kernel in KERNEL_VARIANTS:
                args = ["-D", "-G", "-P", "1", "-C", "-s", "30", "--permutations", "99", "-j", "example_" + name,
                        "--gene_sets", os.path.join(examples, "gene_sets.gmt")] + example + kernel
                compare_runs(run([tavenor] + args, one_dir, 2), run(launcher + args, many_dir, 1), one_dir, many_dir)
            # -n auto: the permutations before the clustering, which takes a look of its own.
            args = ["-D", "-G", "-P", "2", "-C", "-n", "auto", "-s", "30", "--permutations", "99", "-j", "auto"] + example
            compare_runs(run([tavenor] + args, one_dir, 2), run(launcher + args, many_dir, 1), one_dir, many_dir)
        elif case == "generated":
            network, gene_list = generate(source, work, 2000, 3)
            args = ["-D", "-G", "-P", "4", "-C", "-s", "30", "--permutations", "99", "-j", "g",
                    "--network", network, "--gene_list", gene_list]
            compare_runs(run([tavenor] + args, one_dir, 1), run(launcher + args, many_dir, 2), one_dir, many_dir)
            # Without the permutations, whose lists reach every scanned neighborhood, the scan's own
            # loosest thresholds decide what the ranks must send rank 0.
            for name, kernel in KERNEL_VARIANTS:
                args = ["-D", "-G", "-P", "4", "-C", "-s", "30", "-j", "s_" + name, "--network", network,
                        "--gene_list", gene_list] + kernel
                compare_runs(run([tavenor] + args, one_dir, 2), run(launcher + args, many_dir, 1), one_dir, many_dir)
        elif case == "no-scan":
            network, gene_list = generate(source, work, 2000, 4)
            for name, kernel in (KERNEL_VARIANTS[0], KERNEL_VARIANTS[2]):
                args = ["-D", "-G", "-C", "-s", "30", "--permutations", "99", "-j", "c_" + name,
                        "--network", network, "--gene_list", gene_list] + kernel
                compare_runs(run([tavenor] + args, one_dir, 2), run(launcher + args, many_dir, 1), one_dir, many_dir)
        elif case == "kernel-input":
            kernel_dir = os.path.join(work, "kernel")
            os.mkdir(kernel_dir)
            for suffix, kernel in (("txt", []), ("npy", ["--kernel_file_format", "npy"])):
                status = run([tavenor, "-D", "-G", "-j", "k"] + example + kernel, kernel_dir, 2)[0]
                if status != 0:
                    fail("the kernel file could not be made")
                args = ["--diffusion_kernel", os.path.join(kernel_dir, "k_diffusion_kernel_0.01." + suffix), "-G",
                        "-P", "2", "-C", "-s", "30", "--permutations", "99", "-j", "fromfile_" + suffix] + example
                compare_runs(run([tavenor] + args, one_dir, 2), run(launcher + args, many_dir, 1), one_dir, many_dir)
        elif case == "small-lists":
            network, gene_list = generate(source, work, 1000, 3)
            inputs = ["-j", "l", "--network", network, "--gene_list", gene_list]
            scan = ["-D", "-G", "-P", "1", "-C", "-s", "30"]
            permutations = scan + ["--permutations", "6"]
            cluster = ["-D", "-G", "-C", "-s", "30"]  # no -P: the ranks compute the rows again
            # Rooms (bytes) against the lists of this network: the scan and the clustering need
            # about 44 KiB in one look, the permutations about 20 KiB at one threshold.
            cases = [
                (permutations, "30000", "several passes"),  # thresholds and lists by gene in groups
                (scan, "15000", "several passes"),  # scan thresholds in ranges of rows
                (cluster, "12000", "several passes"),  # the clustering in ranges of rows
                (permutations, "15000", "The candidate lists of the scan"),  # ends at the permutations
            ]
            for args, room, said in cases:
                for folder in (one_dir, many_dir):
                    for name in os.listdir(folder):
                        os.remove(os.path.join(folder, name))
                small = {"TAVENOR_LIST_MEMORY": room}
                # tavenor-mpi streams the kernel whatever its size; so must the run it is compared
                # with, whose warnings are the streamed path's.
                one = run([tavenor] + args + inputs, one_dir, 2, dict(small, TAVENOR_KERNEL_MEMORY="stream"))
                many = run(launcher + args + inputs, many_dir, 1, small)
                if said.encode() not in one[2]:
                    fail("room %s: the one-process run did not say %r: %r" % (room, said, one[2].decode()))
                if one[0] == 0:
                    compare_runs(one, many, one_dir, many_dir)
                    continue
                check_failure(one, many, many_dir, said)
                if files_of(one_dir) != files_of(many_dir):
                    fail("room %s: the files left differ" % room)
        elif case == "bad-network":
            bad = os.path.join(work, "bad.tsv")
            with open(os.path.join(examples, "network.tsv")) as good, open(bad, "w") as out:
                lines = good.readlines()
                # A header of one field: the format message, before anything is written.
                out.writelines(["GeneA GeneB Score\n"] + lines[1:])
            args = ["-D", "-G", "-C", "-j", "bad", "--network", bad,
                    "--gene_list", os.path.join(examples, "gene_list.tsv")]
            one, many = run([tavenor] + args, one_dir, 1), run(launcher + args, many_dir, 1)
            check_failure(one, many, many_dir, "")
            if os.listdir(many_dir):
                fail("files left: %s" % os.listdir(many_dir))
        elif case == "full-disk":
            if os.geteuid() != 0:
                print("skipped: mounting a tmpfs needs root")
                return SKIP
            network, gene_list = generate(source, work, 2000, 3)
            args = ["-D", "-G", "-j", "full", "--network", network, "--gene_list", gene_list]
            results = []
            for folder, command in ((one_dir, [tavenor] + args), (many_dir, launcher + args)):
                # Room for the small files, not for the 47 MB kernel.
                if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", folder]).returncode != 0:
                    print("skipped: a tmpfs cannot be mounted here")
                    return SKIP
                try:
                    # Past the check of the kernel file's room before the run, to the writer itself.
                    results.append(run(command, folder, 1, {"TAVENOR_TEST_AVAILABLE_DISK": "1000000000000"}))
                    left = sorted(os.listdir(folder))
                finally:
                    subprocess.run(["umount", folder])
                if any("diffusion_kernel" in name for name in left):
                    fail("kernel file or its temporary left: %s" % left)
            check_failure(results[0], results[1], many_dir, "Cannot write the whole diffusion kernel")
        elif case == "locked":
            args = ["-D", "-G", "-C", "-j", "locked"] + example
            held = []
            for folder in (one_dir, many_dir):
                with open(os.path.join(folder, ".locked_seed_genes_not_in_network.txt.partial"), "w") as out:
                    out.write("another run's, still being written\n")
                lock = open(os.path.join(folder, ".locked.lock"), "w")
                fcntl.flock(lock, fcntl.LOCK_EX)
                held.append(lock)
            one, many = run([tavenor] + args, one_dir, 1), run(launcher + args, many_dir, 1)
            check_failure(one, many, many_dir, "Another Tavenor run is writing the files of job locked")
            left = sorted(os.listdir(many_dir))
            if left != [".locked.lock", ".locked_seed_genes_not_in_network.txt.partial"]:
                fail("the folder changed: %s" % left)
            for lock in held:
                lock.close()
        else:
            print("unknown case " + case)
            return 2
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
