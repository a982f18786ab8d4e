#!/usr/bin/env python3
"""Runs the documented commands for checking a list of pairs on a Slurm
cluster, with the batch script examples/slurm/check-pairs.sbatch, on a
one-node Slurm that this test starts, and compares their summary with the
summary of the command for this machine alone.

The commands are the shell blocks marked "<!-- workflow: NAME -->" in
README.md and docs/*.md: "slurm-submit", "slurm-summary" and "slurm-resume",
each run as it stands after the "define" block (and the "large" block where
the check is satvet-large's), from a folder that holds pairs.txt and a copy of
the batch script, with the program on the PATH; the "local" block (GNU
parallel on this machine) gives the summary to compare with.

The cluster: munged with a key of its own, slurmctld, and slurmd for one node,
localhost, with 2 CPUs, run as root in the foreground (not through systemd),
their configuration (through SLURM_CONF), state, spool, logs, sockets and pid
files in a temporary folder: proctrack/linuxproc, task/none, select/cons_tres,
no accounting, jobcomp/filetxt (whose file tells how each task ended). The test
stops them by process id when it ends, however it ends (the kernel sends them
SIGTERM if the test itself is killed), and kills what is left of their jobs.

The checks run through a satvet and a satvet-many on the PATH that log each
check (the array's job ID, the task, how often Slurm restarted it, the
process, the program and its options, the pair; satvet-many each pair of its
list, one after another) before they run the program under test, so that the
checks that ran under Slurm are counted in their tasks. slurm-submit submits
the list sorted by formula: the tasks' chunks are those of that list. The
cases:
  - summary, written by a job after the array: a list of 240 pairs (those of
    run_workflow.py, which satisfy, do not, name a missing file, give an answer
    as the formula, listed 40 times), submitted with the summary block as a
    job that depends on the array (--dependency=afterany), as the docs show:
    summary.txt is byte for byte the local block's summary, and each task
    (3 tasks of 100, 100 and 42 pairs, with two lines that GNU parallel trims
    or cuts) checked its chunk once, in order, by one run of satvet-many;
  - summary, with satvet-large: the same with the large block and
    satvet-large and satvet-many alone on the PATH, by satvet-many --large,
    and the summary block run once the array has ended;
  - summary, with a step of the user's own (the step's satvet run by nice),
    and with the recipes' step but no satvet-many on the PATH: the same
    summary, each task's pairs checked pair by pair by satvet;
  - no step defined: the submit block without the define block: the task
    fails with its usage in its log and writes no result, and the summary
    says of every pair that it was not checked;
  - satvet-many cannot write its lines (its summary sent to /dev/full): the
    task fails with status 255, satvet-many's message and its own in its log,
    and no result;
  - killed, requeued, cancelled, resumed: a list of 800 pairs (8 tasks), each
    check a few hundredths of a second longer, all by satvet-many (which the
    logging satvet-many starts once it has logged its list, so a task is
    interrupted before its result is written). While a task is part-way, its
    node is set down: Slurm kills the running tasks and requeues them; they are
    then started again at once (a requeued task would wait two minutes) and
    before the others, and write their results whole. Then a task is killed
    part-way (SIGKILL to all its processes at once, as when it runs out of
    memory), and the array is cancelled while another task is part-way and the
    rest pending. The summary then has every pair once, the pairs of the tasks
    without a result as not checked; slurm-resume submits those tasks alone,
    which check exactly their pairs (no pair already done is checked again)
    and leave the results already there as they were; the summary is then the
    local one, and slurm-resume run once more submits nothing.

Where Slurm cannot be started (not installed, not run as root) the test says
why and is skipped (exit status 77), or fails when CI=true is in the
environment, as in CI.

Run by hand (as root):
  tests/workflow/run_slurm.py --satvet build/satvet --satvet-large build/satvet-large \\
      --satvet-many build/satvet-many --readme README.md --examples examples
"""

import argparse
import collections
import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from run_workflow import FILES, PAIRS, code_blocks, differs, report, wait_until_gone
from run_ssh import end_with_this_process, free_port

SKIPPED = 77
BLOCKS = ("define", "large", "local", "slurm-submit", "slurm-summary", "slurm-resume")
# A step of the user's own: the recipes' step, its satvet run at a lower
# priority. It gives the same lines, and the batch script runs it pair by pair.
OWN_STEP = "check_pair=$(printf '%s\\n' \"$check_pair\" | sed 's/^{ satvet /{ nice satvet /')\n"
BATCH_SCRIPT = "check-pairs.sbatch"
DAEMONS = ("munged", "slurmctld", "slurmd")
NOT_CHECKED = "not checked: "
# The satvet (or satvet-large) that the blocks find on their PATH: it logs the
# check (the Slurm task that runs it, its process, the program, the pair), and
# waits DELAY seconds first.
LOGGING_SATVET = """#!/bin/sh
printf '%s\\t%s\\t%s\\t%s\\t%s\\t%s\\t%s\\n' "${{SLURM_ARRAY_JOB_ID:-}}" "${{SLURM_ARRAY_TASK_ID:-}}" \\
  "${{SLURM_RESTART_COUNT:-0}}" "$$" {name} "$1" "$2" >> {log}
sleep {delay}
exec {program} "$@"
"""
# The satvet-many on the PATH: it logs each pair of its list (a file, or "-"
# for standard input, which it passes on) as above, the program with its
# options, each DELAY seconds after the one before, then runs the program on
# the list, its summary sent to WRITE_TO where that is given.
LOGGING_SATVET_MANY = """#!/bin/sh
program={name} list=
for argument do program="$program${{list:+ $list}}"; list=$argument; done
if [ "$list" = - ]; then
  copy=$(mktemp {log}.list.XXXXXX) && cat > "$copy" && exec 3<"$copy" <"$copy" && rm "$copy" || exit 1
else
  exec 3<"$list" || exit 1
fi
while IFS= read -r pair <&3; do
  printf '%s\\t%s\\t%s\\t%s\\t%s\\t%s\\n' "${{SLURM_ARRAY_JOB_ID:-}}" "${{SLURM_ARRAY_TASK_ID:-}}" \\
    "${{SLURM_RESTART_COUNT:-0}}" "$$" "$program" "$pair" >> {log}
  sleep {delay}
done
exec 3<&-
exec {program} "$@" {write_to}
"""
SUMMARY_REPEATS = 40
# Lines of the list that GNU parallel takes as pairs all the same: white
# space around the paths (a list written on Windows ends its lines with CR),
# and a third column, which is not read.
ODD_LINES = [" small formula.cnf \tthe solver's answer.sol\r", "eight queens.cnf\tanswers/cadical queens.sol\tcadical"]
# The white space that GNU parallel trims from each column.
BLANK = " \t\n\v\f\r"
# The tasks of the interrupted run.
LONG_LIST_TASKS = 8
SLOW_DELAY = 0.03
# A task is part-way once it has logged this many checks, of its 100 or so,
# and not yet this many more: the test acts on a task that has at least half
# of its checks, two seconds or so, still to run (a task chosen near its end
# could end before it is killed or cancelled).
PART_WAY = 15
PART_WAY_AT_MOST = 50


class Unavailable(Exception):
    """No Slurm can be started here; the message says why."""


class Failure(Exception):
    """A case cannot go on; the message says what happened."""


class Slurm:
    """munged, slurmctld and slurmd for one node, all in FOLDER."""

    def __init__(self, folder, env):
        self.folder = folder
        self.conf = os.path.join(folder, "slurm.conf")
        self.env = dict(env, SLURM_CONF=self.conf)
        self.processes = {}

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self):
        path = os.pathsep.join([self.env.get("PATH", ""), "/usr/sbin", "/usr/bin"])
        self.programs = {name: shutil.which(name, path=path) for name in DAEMONS}
        missing = [daemon for daemon, program in self.programs.items() if program is None]
        missing += [tool for tool in ("sbatch", "squeue", "scontrol", "scancel", "sinfo") if shutil.which(tool) is None]
        if missing:
            raise Unavailable("not installed: " + ", ".join(missing) + " (Debian packages slurmctld, slurmd,"
                              " slurm-client and munge, see scripts/setup-tests)")
        if os.getuid() != 0:
            raise Unavailable("the test runs its Slurm daemons as root, and it is not run as root")
        # munged talks through a socket that every process of a job must reach:
        # the folders above it are searchable by all (munged checks); its key
        # is its owner's alone.
        os.chmod(self.folder, 0o755)
        for name in ("munge", "state", "spool", "log", "run"):
            os.mkdir(self.path(name), 0o755)
        with open(self.path("munge/munge.key"), "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(self.path("munge/munge.key"), 0o400)
        self.launch("munged", ["--foreground", "--key-file=" + self.path("munge/munge.key"),
                               "--socket=" + self.path("munge/munge.socket"),
                               "--pid-file=" + self.path("run/munged.pid"),
                               "--seed-file=" + self.path("munge/munged.seed")])
        self.wait(lambda: os.path.exists(self.path("munge/munge.socket")), "munged's socket", 20)
        for attempt in range(3):
            self.write_conf(free_port(), free_port())
            self.launch("slurmctld", ["-D", "-f", self.conf])
            self.launch("slurmd", ["-D", "-N", "localhost", "-f", self.conf])
            try:
                self.wait(lambda: self.node_state() == "idle", "the node localhost to be idle", 30)
                return
            except Unavailable:
                if attempt == 2:
                    raise
                # A port taken in the meantime? Again, with others.
                self.terminate("slurmd", "slurmctld")

    def write_conf(self, controller_port, node_port):
        with open(self.conf, "w", encoding="utf-8") as f:
            f.write(f"""\
ClusterName=satvettest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort={controller_port}
SlurmdPort={node_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={self.path("munge/munge.socket")}
StateSaveLocation={self.path("state")}
SlurmdSpoolDir={self.path("spool")}
SlurmctldPidFile={self.path("run/slurmctld.pid")}
SlurmdPidFile={self.path("run/slurmd.pid")}
SlurmctldLogFile={self.path("log/slurmctld.log")}
SlurmdLogFile={self.path("log/slurmd.log")}
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/filetxt
JobCompLoc={self.path("log/jobcomp.txt")}
MpiDefault=none
MailProg=/bin/true
# A node that an administrator set down stays down until set to resume.
ReturnToService=1
KillWait=5
SlurmdParameters=config_overrides
NodeName=localhost NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
""")

    def launch(self, name, arguments):
        with open(self.path(f"log/{name}.out"), "ab") as out:
            self.processes[name] = subprocess.Popen([self.programs[name]] + arguments, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                                    stderr=out, preexec_fn=end_with_this_process)

    def wait(self, condition, what, seconds):
        deadline = time.monotonic() + seconds
        while not condition():
            ended = [name for name, process in self.processes.items() if process.poll() is not None]
            if ended or time.monotonic() > deadline:
                raise Unavailable(f"no {what} after {seconds} s" + (f": {', '.join(ended)} ended" if ended else "")
                                  + "\n" + self.logs())
            time.sleep(0.1)

    def node_state(self):
        done = self.run("sinfo", "-h", "-N", "-n", "localhost", "-o", "%T", check=False)
        return done.stdout.strip().rstrip("*") if done.returncode == 0 else None

    def run(self, *command, check=True):
        done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
        if check and done.returncode != 0:
            raise Failure(f"{' '.join(command)} ended with status {done.returncode}: {done.stderr.strip()}")
        return done

    def jobs(self):
        """The tasks in the queue: {(array job ID, task): (state, reason)}."""
        done = self.run("squeue", "-h", "-r", "-o", "%F %K %T %r")
        tasks = {}
        for line in done.stdout.splitlines():
            job, task, state, reason = line.split(maxsplit=3)
            tasks[(job, task)] = (state, reason)
        return tasks

    def wait_for_queue(self, condition, what, seconds=120):
        """Polls the queue (sbatch --wait would poll at growing intervals)."""
        deadline = time.monotonic() + seconds
        while True:
            jobs = self.jobs()
            if condition(jobs):
                return jobs
            if time.monotonic() > deadline:
                raise Failure(f"no {what} after {seconds} s; queue: {jobs}\n" + self.logs())
            time.sleep(0.2)

    def ended(self):
        """How each task ended, from the job completion file: [(array job ID,
        task, state, exit code)], in the order they ended."""
        try:
            with open(self.path("log/jobcomp.txt"), encoding="utf-8") as f:
                records = [dict(field.split("=", 1) for field in line.split() if "=" in field) for line in f]
        except FileNotFoundError:
            return []
        return [(r["ArrayJobId"], r["ArrayTaskId"], r["JobState"], r.get("ExitCode")) for r in records
                if "ArrayTaskId" in r]

    def logs(self):
        text = ""
        for name in list(DAEMONS) + ["slurmctld.log", "slurmd.log"]:
            path = self.path(f"log/{name}.out" if name in DAEMONS else f"log/{name}")
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = [line for line in f if "pmix" not in line]
            except OSError:
                continue
            text += f"  {name} (last lines):\n" + "".join("    " + line for line in lines[-15:])
        return text

    def terminate(self, *names):
        """Stops the daemons NAMES by process id; the names of those that had
        to be killed."""
        killed = []
        for name in names:
            process = self.processes.pop(name, None)
            if process is None:
                continue
            process.terminate()
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                killed.append(name)
        return killed

    def stop(self):
        """Cancels what is left in the queue and stops the daemons."""
        problems = []
        if "slurmctld" in self.processes and self.processes["slurmctld"].poll() is None:
            left = self.run("squeue", "-h", "-o", "%i", check=False).stdout.split()
            if left:
                problems.append(f"jobs left in the queue, cancelled: {' '.join(left)}")
                self.run("scancel", "--full", "--signal=KILL", *left, check=False)
                self.run("scancel", *left, check=False)
        killed = self.terminate("slurmd", "slurmctld", "munged")
        if killed:
            problems.append("daemons that did not end on SIGTERM, killed: " + ", ".join(killed))
        return problems


def write_program(folder, name, program, log, delay, write_to=""):
    """A program NAME in FOLDER that logs each check to LOG, then runs PROGRAM
    (satvet-many's summary sent to WRITE_TO, a redirection, where given)."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    template = LOGGING_SATVET_MANY if name == "satvet-many" else LOGGING_SATVET
    with open(path, "w", encoding="utf-8") as f:
        f.write(template.format(name=name, log=shlex.quote(log), delay=delay,
                                program=shlex.quote(os.path.abspath(program)), write_to=write_to))
    os.chmod(path, 0o755)


class Check(collections.namedtuple("Check", "job task restarts run program formula answer")):
    """A check that a logging program logged: the array's job ID, the task and
    how often Slurm restarted it, the process that checked (satvet-many's for
    all the pairs of its list), the program and its options, the pair."""

    @property
    def pair(self):
        return (self.formula, self.answer)

    @classmethod
    def parse(cls, line):
        """A line of the log: satvet's logs the pair it checks, satvet-many's
        the line of its list, which is read as GNU parallel reads it."""
        fields = line.split("\t", 5)
        return cls(*fields[:5], *pair_of(fields[5]))

    @property
    def checker(self):
        """satvet, satvet-large, satvet-many or satvet-many --large."""
        words = self.program.split()
        return words[0] + (" --large" if "--large" in words[1:] else "")


def pair_of(line):
    """A line of the list as GNU parallel takes it: (formula, answer)."""
    columns = [column.strip(BLANK) for column in line.split("\t")]
    return (columns[0], columns[1] if len(columns) > 1 else "")


def checks_logged(log):
    """The checks so far, in the order they were logged."""
    try:
        with open(log, encoding="utf-8", newline="") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    # A line still being written (no newline yet) waits for the next look.
    return [Check.parse(line) for line in text.split("\n")[:-1]]


def sh(blocks, names, folder, env):
    """Runs the blocks NAMES, one after the other, in one sh in FOLDER."""
    code = "".join(blocks[name] for name in names)
    return subprocess.run(["sh", "-c", code], cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300)


def submit(blocks, names, folder, env):
    """Runs the blocks NAMES, the last of which submits an array: its job ID."""
    done = sh(blocks, names, folder, env)
    match = re.fullmatch(r"Submitted batch job (\d+)\n", done.stdout)
    if done.returncode != 0 or match is None:
        raise Failure(f"{names[-1]} ended with status {done.returncode}, printed {done.stdout!r}"
                      f" and {done.stderr.strip()!r}")
    return match.group(1)


def summary_lines(folder):
    with open(os.path.join(folder, "summary.txt"), encoding="utf-8") as f:
        return f.read().splitlines()


def make_folder(top, name, examples, lines):
    """A work folder with the pairs' files, pairs.txt (LINES) and the batch
    script."""
    folder = os.path.join(top, name)
    os.mkdir(folder)
    for path, example in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
        shutil.copyfile(os.path.join(examples, example), os.path.join(folder, path))
    with open(os.path.join(folder, "pairs.txt"), "w", encoding="utf-8") as f:
        f.writelines(line + "\n" for line in lines)
    shutil.copyfile(os.path.join(examples, "slurm", BATCH_SCRIPT), os.path.join(folder, BATCH_SCRIPT))
    return folder


def local_summary(blocks, folder, env):
    done = sh(blocks, ["define", "local"], folder, env)
    if done.returncode != 0 or done.stderr:
        raise Failure(f"the local block ended with status {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def pairs_per_task(blocks):
    """The number of pairs of a task, as slurm-submit and slurm-resume set it."""
    numbers = {re.search(r"^per_task=(\d+)$", blocks[name], re.M).group(1) for name in ("slurm-submit", "slurm-resume")}
    if len(numbers) != 1:
        raise Failure(f"slurm-submit and slurm-resume set per_task to different numbers: {numbers}")
    return int(numbers.pop())


def chunks(items, size):
    """ITEMS cut into chunks of SIZE: {task: chunk}, the first task 1."""
    return {1 + i // size: items[i:i + size] for i in range(0, len(items), size)}


def by_formula(items, formula=lambda pair: pair[0]):
    """ITEMS in the order of the list that slurm-submit submits: sorted by
    formula, byte by byte, and each formula's in the order of the list."""
    return sorted(items, key=lambda item: formula(item).encode())


def checks_per_task(checks, job):
    """The number of checks of each task of JOB: {task: count}."""
    return dict(sorted(collections.Counter(int(c.task) for c in checks if c.job == job).items()))


def checked_as_expected(checks, job, expected_chunks, checker):
    """The problems of the checks of JOB, which should be each task's chunk,
    in order, checked by CHECKER: satvet-many (--large) in one run per task,
    or satvet pair by pair."""
    problems = []
    for task, chunk in expected_chunks.items():
        got = [c for c in checks if c.job == job and c.task == str(task)]
        runs = len({c.run for c in got})
        if [c.pair for c in got] != chunk:
            problems.append(differs(f"the pairs that task {task} checked", "\n".join(map("\t".join, chunk)),
                                    "\n".join("\t".join(c.pair) for c in got)))
        if {c.checker for c in got} != {checker} or runs != (1 if checker.startswith("satvet-many") else len(chunk)):
            problems.append(f"task {task} checked its {len(got)} pairs in {runs} runs by"
                            f" {sorted({c.program for c in got})}, expected {checker}")
    if any(c.job != job for c in checks):
        problems.append(f"checks outside job {job}: {[c for c in checks if c.job != job][:3]}")
    return problems


def summary_case(cluster, blocks, examples, top, name, step_names, checker, env, local_env, as_job):
    """Submits the whole list with the step that the blocks STEP_NAMES define,
    and writes the summary once the array has ended, through the block itself
    or (AS_JOB) a job that runs it after the array; compares the summary with
    the local block's, and the checks with those of CHECKER."""
    lines = [f"{formula}\t{answer}" for formula, answer, _ in PAIRS] * SUMMARY_REPEATS + ODD_LINES
    folder = make_folder(top, name.replace(" ", "-").replace(",", ""), examples, lines)
    log = env["SATVET_CHECK_LOG"]
    expected = local_summary(blocks, folder, local_env)
    job = submit(blocks, step_names + ["slurm-submit"], folder, env)
    problems = []
    if as_job:
        with open(os.path.join(folder, "summary.sh"), "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n" + blocks["slurm-summary"])
        done = subprocess.run(["sbatch", f"--dependency=afterany:{job}", "--output=logs/summary-%j.out", "summary.sh"],
                              cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
        print(f"     summary as a job after job {job}: {done.stdout.strip()} {done.stderr.strip()}")
        if done.returncode != 0:
            problems.append(f"sbatch of summary.sh ended with status {done.returncode}: {done.stderr.strip()}")
    cluster.wait_for_queue(lambda jobs: not jobs, f"end of job {job}")
    summary_logs = {}
    for path in glob.glob(os.path.join(folder, "logs", "summary-*.out")):
        with open(path, encoding="utf-8", errors="replace") as f:
            summary_logs[os.path.basename(path)] = f.read()
    if as_job and (len(summary_logs) != 1 or any(summary_logs.values())):
        problems.append(f"the summary job's log: {summary_logs}")
    if not as_job:
        done = sh(blocks, ["slurm-summary"], folder, env)
        if done.returncode != 0 or done.stdout or done.stderr:
            problems.append(f"slurm-summary ended with status {done.returncode},"
                            f" printed {done.stdout + done.stderr!r}")
    try:
        with open(os.path.join(folder, "summary.txt"), encoding="utf-8", newline="") as f:
            summary = f.read()
    except FileNotFoundError:
        summary = ""
    same = summary == expected
    print(f"     job {job}: summary.txt, {len(summary.splitlines())} lines,"
          f" {'the same as' if same else 'differs from'} the local block's; its first {len(PAIRS)}:")
    for line in summary.splitlines()[:len(PAIRS)]:
        print("       " + line)
    if not same:
        problems.append(differs("summary.txt", expected, summary))
    checks = checks_logged(log)
    print(f"     checks under Slurm, per task of job {job}: {checks_per_task(checks, job)}; {len(checks)} checks"
          f" in all, by {dict(collections.Counter(c.program for c in checks))}"
          f" in {len({c.run for c in checks})} runs")
    pairs = [pair_of(line) for line in by_formula(lines, formula=lambda line: line.split("\t")[0])]
    problems += checked_as_expected(checks, job, chunks(pairs, pairs_per_task(blocks)), checker)
    return problems


def no_step_case(cluster, blocks, examples, top, env):
    """The array submitted without the step defined: its task writes no
    result, and says why in its log."""
    folder = make_folder(top, "no-step", examples, [f"{formula}\t{answer}" for formula, answer, _ in PAIRS])
    job = submit(blocks, ["slurm-submit"], folder, env)
    cluster.wait_for_queue(lambda jobs: not jobs, f"end of job {job}")
    problems = []
    ends = [(int(task), state) for array, task, state, _ in cluster.ended() if array == job]
    logs = {}
    for path in sorted(glob.glob(os.path.join(folder, "logs", "*"))):
        with open(path, encoding="utf-8", errors="replace") as f:
            logs[os.path.relpath(path, folder)] = f.read()
    print(f"     job {job}: tasks as they ended {ends}, results {sorted(results(folder))}, logs {logs}")
    if ends != [(1, "FAILED")] or results(folder) or list(logs) != [f"logs/check-pairs-{job}_1.out"] \
            or "usage: sbatch" not in logs[f"logs/check-pairs-{job}_1.out"] or checks_logged(env["SATVET_CHECK_LOG"]):
        problems.append("the task without a step did not fail with its usage and no result")
    sh(blocks, ["slurm-summary"], folder, env)
    lines = summary_lines(folder)
    expected = [f"{formula}\t{answer}\t{NOT_CHECKED}no task wrote its result" for formula, answer, _ in PAIRS]
    print(f"     slurm-summary: {lines[0]} ...")
    if lines != expected:
        problems.append(differs("summary.txt", "\n".join(expected), "\n".join(lines)))
    return problems


def unwritten_case(cluster, blocks, examples, top, env):
    """The array submitted where satvet-many cannot write its lines (its
    standard output a full disk): its task fails with satvet-many's status
    and message in its log, and leaves no result, not even a partial one."""
    pairs = [(formula, answer) for formula, answer, _ in PAIRS]
    folder = make_folder(top, "full-disk", examples, ["\t".join(pair) for pair in pairs])
    job = submit(blocks, ["define", "slurm-submit"], folder, env)
    cluster.wait_for_queue(lambda jobs: not jobs, f"end of job {job}")
    problems = []
    ends = [(int(task), state, code) for array, task, state, code in cluster.ended() if array == job]
    with open(os.path.join(folder, "logs", f"check-pairs-{job}_1.out"), encoding="utf-8", errors="replace") as f:
        log = f.read()
    checks = checks_logged(env["SATVET_CHECK_LOG"])
    print(f"     job {job}: tasks as they ended {ends}, results {sorted(results(folder))},"
          f" logs/check-pairs-{job}_1.out: {log!r}")
    if ends != [(1, "FAILED", "255:0")] or results(folder):
        problems.append("the task whose satvet-many could not write did not fail with status 255 and no result")
    expected_log = ("error writing the summary to standard output\n"
                    "task 1: satvet-many ended with status 255; no result written\n")
    if log != expected_log:
        problems.append(differs(f"logs/check-pairs-{job}_1.out", expected_log, log))
    problems += checked_as_expected(checks, job, {1: by_formula(pairs)}, "satvet-many")
    return problems


def part_way(checks, job, tasks, running):
    """The first of TASKS that runs (is in RUNNING) and has logged from
    PART_WAY to PART_WAY_AT_MOST checks in its current run (Slurm counts a
    task's restarts)."""
    runs = collections.Counter((int(c.task), int(c.restarts)) for c in checks if c.job == job)
    for task in tasks:
        restarts = [r for t, r in runs if t == task]
        if task in running and restarts and PART_WAY <= runs[(task, max(restarts))] <= PART_WAY_AT_MOST:
            return task
    return None


def running_tasks(cluster, job):
    return {int(task) for (array, task), (state, _) in cluster.jobs().items() if array == job and state == "RUNNING"}


def wait_for_checks(cluster, log, job, tasks, what, seconds=120):
    """Waits until one of TASKS is running part-way; that task."""
    deadline = time.monotonic() + seconds
    while True:
        task = part_way(checks_logged(log), job, tasks, running_tasks(cluster, job))
        if task is not None:
            return task
        if time.monotonic() > deadline:
            raise Failure(f"no {what} after {seconds} s; queue: {cluster.jobs()}\n" + cluster.logs())
        time.sleep(0.05)


def kill_task(env, job, task):
    """Kills every process of a task at once with SIGKILL, as the kernel kills
    a program that runs out of memory; their process ids."""
    wanted = {f"{name}={value}".encode() for name, value in (
        ("SATVET_SLURM_TEST", env["SATVET_SLURM_TEST"]), ("SLURM_ARRAY_JOB_ID", job), ("SLURM_ARRAY_TASK_ID", task))}
    killed = []
    # Again until none is left: a process may have started one more meanwhile.
    for _ in range(20):
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if wanted <= set(f.read().split(b"\0")):
                        found.append(int(pid))
            except OSError:
                pass
        if not found:
            break
        for pid in found:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        killed += found
        time.sleep(0.05)
    return sorted(set(killed))


def results(folder):
    """The result files: {name: (bytes, modification time)}."""
    found = {}
    for path in glob.glob(os.path.join(folder, "results", "*")):
        with open(path, "rb") as f:
            found[os.path.basename(path)] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def interrupted_case(cluster, blocks, examples, top, env, local_env):
    """The run that is interrupted three ways, then resumed."""
    per_task = pairs_per_task(blocks)
    pairs = [("small formula.cnf", f"answers/answer {i:04}.sol") for i in range(LONG_LIST_TASKS * per_task)]
    folder = make_folder(top, "long-list", examples, [])
    for i, (_, answer) in enumerate(pairs):
        shutil.copyfile(os.path.join(examples, "unsatisfying.sol" if i % 3 else "satisfying.sol"),
                        os.path.join(folder, answer))
    with open(os.path.join(folder, "pairs.txt"), "w", encoding="utf-8") as f:
        f.writelines(f"{formula}\t{answer}\n" for formula, answer in pairs)
    log = env["SATVET_CHECK_LOG"]
    reference = local_summary(blocks, folder, local_env).splitlines()
    chunk = chunks(by_formula(pairs), per_task)
    tasks = list(chunk)
    expected_results = chunks(by_formula(reference, formula=lambda line: line.split("\t")[0]), per_task)
    problems = []

    job = submit(blocks, ["define", "slurm-submit"], folder, env)
    # The node goes down while a task is part-way: Slurm kills what runs there
    # and requeues it, to start two minutes later; here at once.
    first = wait_for_checks(cluster, log, job, tasks, "task part-way")
    on_node = running_tasks(cluster, job)
    cluster.run("scontrol", "update", "NodeName=localhost", "State=DOWN", "Reason=satvet test")
    # Killed there, and requeued: pending until two minutes from now.
    jobs = cluster.wait_for_queue(
        lambda jobs: all(state == "PENDING" for state, _ in jobs.values())
        and all(jobs.get((job, str(task))) == ("PENDING", "BeginTime") for task in on_node),
        f"requeue of the tasks {sorted(on_node)} that ran on the node set down", 60)
    requeued = sorted(on_node)
    down_checks = checks_logged(log)
    print(f"     node set down while task {first} was part-way ({checks_per_task(down_checks, job)} checks per task):"
          f" tasks {requeued} requeued (waiting for: {', '.join(jobs[(job, str(t))][1] for t in requeued)}),"
          f" results {sorted(results(folder))}")
    if first not in requeued or any(f"{task}.txt" in results(folder) for task in requeued):
        problems.append(f"tasks {requeued} requeued when the node went down, with task {first} part-way,"
                        f" results {sorted(results(folder))}")
    # Before the node is back: the requeued tasks start at once, and before
    # the tasks that have not run yet.
    top_priority = max(map(int, cluster.run("squeue", "-h", "-o", "%Q").stdout.split())) + 1
    for task in requeued:
        cluster.run("scontrol", "update", f"JobId={job}_{task}", "StartTime=now", f"Priority={top_priority}")
    cluster.run("scontrol", "update", "NodeName=localhost", "State=RESUME")
    cluster.wait_for_queue(lambda jobs: all(f"{task}.txt" in results(folder) for task in requeued),
                           f"results of the requeued tasks {requeued}")

    reruns = {task: [c.pair for c in checks_logged(log) if (c.job, c.task, c.restarts) == (job, str(task), "1")]
              for task in requeued}
    print(f"     requeued tasks run again from their start: {', '.join(f'task {t}, {len(reruns[t])} checks' for t in requeued)}")
    if any(reruns[task] != chunk[task] for task in requeued):
        problems.append("the requeued tasks did not check their chunks again, once and in order")
    with open(os.path.join(folder, "logs", f"check-pairs-{job}_{first}.out"), encoding="utf-8") as f:
        print(f"     logs/check-pairs-{job}_{first}.out:\n" + "".join("       " + line for line in f), end="")

    # A task killed part-way, once another has written its result in its
    # first run.
    cluster.wait_for_queue(lambda jobs: any(f"{task}.txt" in results(folder) for task in tasks if task not in requeued),
                           "result of a task that was not requeued")
    done = {int(name[:-4]) for name in results(folder) if name.endswith(".txt")}
    killed = wait_for_checks(cluster, log, job, [t for t in tasks if t not in done], "other task part-way")
    pids = kill_task(env, job, killed)
    cluster.wait_for_queue(lambda jobs: (job, str(killed)) not in jobs, f"end of the killed task {killed}")

    # The array cancelled while another task is part-way.
    done = {int(name[:-4]) for name in results(folder) if name.endswith(".txt")}
    running = wait_for_checks(cluster, log, job, [t for t in tasks if t not in done and t != killed],
                              "task part-way to cancel the array at")
    pending = sorted(int(task) for (array, task), (state, _) in cluster.jobs().items()
                     if array == job and state == "PENDING")
    cluster.run("scancel", job)
    cluster.wait_for_queue(lambda jobs: not jobs, f"end of the cancelled job {job}")
    before = results(folder)
    missing = [task for task in tasks if f"{task}.txt" not in before]
    ends = [(int(task), state) for array, task, state, _ in cluster.ended() if array == job]
    print(f"     task {killed} killed part-way ({len(pids)} processes), job {job} cancelled with task {running}"
          f" part-way and tasks {pending} pending; tasks as they ended: {ends}")
    print(f"     results of tasks {sorted(set(tasks) - set(missing))}; none of tasks {missing};"
          f" partial files left: {sorted(name for name in before if not name.endswith('.txt'))}")
    if not pids:
        problems.append(f"no process of task {killed} was found to kill")
    if killed not in missing or running not in missing:
        problems.append(f"the killed task {killed} or the task {running} cancelled part-way has a result")

    # The summary now: every pair once, those of the missing tasks not checked.
    sh(blocks, ["slurm-summary"], folder, env)
    lines = summary_lines(folder)
    unchecked = [pair for task in missing for pair in chunk[task]]
    expected = [line if tuple(line.split("\t")[:2]) not in unchecked else
                "\t".join(line.split("\t")[:2]) + "\tnot checked: " for line in reference]
    got = [line[:line.index(NOT_CHECKED) + len(NOT_CHECKED)] if NOT_CHECKED in line else line for line in lines]
    print(f"     slurm-summary before slurm-resume: {len(lines)} lines,"
          f" {sum(NOT_CHECKED in line for line in lines)} not checked, e.g.:"
          f" {next((line for line in lines if NOT_CHECKED in line), '(none)')}")
    if got != expected:
        problems.append(differs("summary.txt before slurm-resume (the reason cut)", "\n".join(expected),
                                "\n".join(got)))

    # slurm-resume checks the pairs of the missing tasks, and those alone.
    resumed = submit(blocks, ["define", "slurm-resume"], folder, env)
    cluster.wait_for_queue(lambda jobs: not jobs, f"end of the resumed job {resumed}")
    checks = [c.pair for c in checks_logged(log) if c.job == resumed]
    print(f"     slurm-resume: job {resumed}, checks per task {checks_per_task(checks_logged(log), resumed)}")
    if collections.Counter(checks) != collections.Counter(unchecked):
        problems.append(differs("the pairs that the resumed job checked",
                                "\n".join("\t".join(pair) for pair in sorted(unchecked)),
                                "\n".join("\t".join(pair) for pair in sorted(checks))))
    after = results(folder)
    changed = [name for name in before if name.endswith(".txt") and after.get(name) != before[name]]
    if changed:
        problems.append(f"result files changed by slurm-resume: {changed}")
    sh(blocks, ["slurm-summary"], folder, env)
    lines = summary_lines(folder)
    print(f"     slurm-summary after slurm-resume: {len(lines)} lines,"
          f" {'the same as' if lines == reference else 'differs from'} the local block's")
    if lines != reference:
        problems.append(differs("summary.txt after slurm-resume", "\n".join(reference), "\n".join(lines)))
    for task in tasks:
        got = after.get(f"{task}.txt", (b"",))[0].decode("utf-8").splitlines()
        if got != expected_results[task]:
            problems.append(differs(f"results/{task}.txt", "\n".join(expected_results[task]),
                                    "\n".join(got)))

    # Once all is done, slurm-resume submits nothing and checks nothing.
    count = len(checks_logged(log))
    again = sh(blocks, ["define", "slurm-resume"], folder, env)
    print(f"     slurm-resume once more: status {again.returncode}, printed {again.stdout + again.stderr!r},"
          f" {len(checks_logged(log)) - count} checks, queue {cluster.jobs()}")
    if again.returncode != 0 or again.stdout or again.stderr or cluster.jobs() or len(checks_logged(log)) != count:
        problems.append("slurm-resume after a complete run did something")
    checkers = collections.Counter(c.checker for c in checks_logged(log))
    if set(checkers) != {"satvet-many"}:
        problems.append(f"checks by {dict(checkers)}, expected satvet-many alone")
    return problems


def run_cases(options, blocks, top, cluster, counts):
    # The blocks' own environment: the program on the PATH, Slurm's
    # configuration, nothing of a Slurm job that this test might run in.
    base = {name: value for name, value in cluster.env.items() if not name.startswith(("SBATCH_", "SALLOC_"))
            and (not name.startswith("SLURM_") or name == "SLURM_CONF")}
    base.pop("PARALLEL_SHELL", None)
    home = os.path.join(top, "home")
    os.mkdir(home)
    base["HOME"] = home
    path = base.get("PATH", "")
    local_bin = os.path.join(top, "local-bin")
    os.mkdir(local_bin)
    os.symlink(os.path.abspath(options.satvet), os.path.join(local_bin, "satvet"))
    local_env = dict(base, PATH=local_bin + os.pathsep + path)
    blocks = dict(blocks, own=OWN_STEP)
    satvet = {"satvet": options.satvet, "satvet-many": options.satvet_many}
    # Each case: its name, the programs on the PATH (each through a logging
    # program of its name), the delay of each check, where satvet-many
    # writes its summary, and the case.
    cases = [
        ("summary, written by a job after the array", satvet, 0, "",
         lambda env: summary_case(cluster, blocks, options.examples, top, "summary", ["define"], "satvet-many", env,
                                  local_env, as_job=True)),
        ("summary, with satvet-large", {"satvet-large": options.satvet_large, "satvet-many": options.satvet_many}, 0,
         "", lambda env: summary_case(cluster, blocks, options.examples, top, "large", ["define", "large"],
                                      "satvet-many --large", env, local_env, as_job=False)),
        ("summary, with a step of the user's own", satvet, 0, "",
         lambda env: summary_case(cluster, blocks, options.examples, top, "own step", ["define", "own"], "satvet",
                                  env, local_env, as_job=False)),
        ("summary, without satvet-many on the PATH", {"satvet": options.satvet}, 0, "",
         lambda env: summary_case(cluster, blocks, options.examples, top, "without satvet-many", ["define"],
                                  "satvet", env, local_env, as_job=False)),
        ("no step defined", satvet, 0, "",
         lambda env: no_step_case(cluster, blocks, options.examples, top, env)),
        ("satvet-many cannot write its lines", satvet, 0, ">/dev/full",
         lambda env: unwritten_case(cluster, blocks, options.examples, top, env)),
        ("killed, requeued, cancelled, resumed", satvet, SLOW_DELAY, "",
         lambda env: interrupted_case(cluster, blocks, options.examples, top, env, local_env)),
    ]
    for number, (name, programs, delay, write_to, case) in enumerate(cases):
        installed = shutil.which("satvet-many", path=path)
        if "satvet-many" not in programs and installed:
            print(f"SKIP {name}: {installed} is on the PATH")
            continue
        log = os.path.join(top, f"checks-{number}.log")
        bin_dir = os.path.join(top, f"bin-{number}")
        for program_name, program in programs.items():
            write_program(bin_dir, program_name, program, log, delay, write_to)
        env = dict(base, PATH=bin_dir + os.pathsep + path, SATVET_CHECK_LOG=log)
        started = time.monotonic()
        try:
            problems = case(env)
        except Failure as failure:
            problems = [str(failure)]
        print(f"     ({time.monotonic() - started:.1f} s)")
        report(name, problems, counts)
        if cluster.run("squeue", "-h", check=False).stdout:
            cluster.run("scancel", "--full", "--signal=KILL", "--user=root", check=False)
            cluster.run("scancel", "--user=root", check=False)
            cluster.wait_for_queue(lambda jobs: not jobs, "end of the jobs left")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--satvet", required=True, help="the satvet program")
    parser.add_argument("--satvet-large", required=True, help="the satvet-large program")
    parser.add_argument("--satvet-many", required=True, help="the satvet-many program")
    parser.add_argument("--readme", required=True, help="README.md, whose marked commands run")
    parser.add_argument("--examples", required=True, help="the folder of bundled examples, with slurm/" + BATCH_SCRIPT)
    options = parser.parse_args()
    blocks = code_blocks(options.readme, BLOCKS)
    in_ci = os.environ.get("CI") == "true"
    if shutil.which("parallel") is None:
        print(("FAIL " if in_ci else "SKIP ") + "GNU parallel is not installed (see scripts/setup)")
        return 1 if in_ci else SKIPPED

    started = time.monotonic()
    # A test stopped from outside (ctest's time limit) still stops its daemons.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(f"stopped by signal {number}"))
    top = tempfile.mkdtemp(prefix="satvet-slurm-test-")
    os.chmod(top, 0o755)  # munged's socket is below it
    marker = f"SATVET_SLURM_TEST={top}"
    env = dict(os.environ, SATVET_SLURM_TEST=top)
    cluster = Slurm(os.path.join(top, "slurm"), env)
    os.mkdir(cluster.folder)
    counts = [0, 0]
    unavailable = None
    problems = []
    try:
        try:
            cluster.start()
        except Unavailable as reason:
            unavailable = reason
        else:
            pids = ", ".join(f"{name} {process.pid}" for name, process in cluster.processes.items())
            print(f"     Slurm for one node, localhost, in {top}/slurm: {pids}")
            run_cases(options, blocks, top, cluster, counts)
    finally:
        # Whatever happened: stop the daemons and all that runs under them,
        # and remove every file of the test's.
        problems += cluster.stop()
        left = wait_until_gone(marker, seconds=20)
        if left:
            problems.append(f"processes of the test left running, killed: {left}")
        shutil.rmtree(top, ignore_errors=True)
        if os.path.exists(top):
            problems.append("the test's files are still there")
    if unavailable is not None and not problems:
        print(("FAIL " if in_ci else "SKIP ") + "no Slurm for the test: " + str(unavailable).rstrip())
        return 1 if in_ci else SKIPPED
    report("nothing left behind", problems, counts)
    print(f"     {time.monotonic() - started:.0f} s in all")
    print(f"{counts[0]} passed, {counts[1]} failed")
    return 1 if counts[1] else 0


if __name__ == "__main__":
    sys.exit(main())
