#!/usr/bin/env python3
"""Runs the recipes for checking pairs on several machines over real ssh,
against an sshd that this test starts on 127.0.0.1, and compares their
summaries with the summary of the recipe for this machine alone.

The sshd is the system's (/usr/sbin/sshd, Debian package openssh-server, which
scripts/setup-tests installs), run as "sshd -D -e -f CONFIG" at a free port,
with a host key, a client key and its configuration made in a temporary
folder; it lets in the user who runs the test (root in CI) with that key alone,
so that the checks run in that user's real login folder, whose files are at
stake as they would be. ssh finds the port, the keys and the known host key
through a configuration file of the test's own, given as PARALLEL_SSH; the
recipes run as they stand, taken from README.md and docs/*.md by their
"<!-- workflow: NAME -->" markers, as a batch job runs them, without a
terminal (see tests/workflow/run_workflow.py). The
login file names two logins to that sshd, satvet-test-a and satvet-test-b;
satvet-test-down points at a port where nothing listens.

The sshd gives its sessions a PATH that begins with a folder holding a satvet
that logs each check with $SSH_CONNECTION before it runs the satvet under
test, so that the checks that ran over ssh are counted on the far side. The
cases:
  - machines: the several-machines block, with the pairs of run_workflow.py at
    absolute paths, writes byte for byte the summary of the local block; every
    check ran over ssh;
  - machines, a login down: the same with satvet-test-down added to the file;
  - machines, every login down: each pair has exactly one line, saying that it
    was not checked and why;
  - transfer: the transfer block, with relative paths, writes the local
    summary, every check ran over ssh, the files are all still there and
    nothing of them is left in the login folder; once more with a login down;
  - transfer, absolute paths: a login file of one login to this machine and a
    list of absolute paths, the case in which a copy would take the user's
    own files away: the files are all still there and every pair has its line.
The test leaves nothing behind: it stops the sshd and everything started under
it by process id (the kernel stops the sshd if the test itself is killed),
removes /run/sshd if it made it, and removes its folder; the user's ~/.ssh is
never written (the check compares it before and after).

Where no sshd can be started the test says why and is skipped (exit status
77), or fails when CI=true is in the environment, as in CI.

Run by hand:  tests/workflow/run_ssh.py --satvet build/satvet --readme README.md --examples examples
"""

import ctypes
import os
import pwd
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import run_workflow
from run_workflow import differs, expected_summary, files_missing, lay_out, report, run_batch, script

SKIPPED = 77
SSHD = "/usr/sbin/sshd"
LOGINS = ("satvet-test-a", "satvet-test-b")
DOWN = "satvet-test-down"
NOT_RUN = "not checked: no machine could run it"
NOT_COPIED = "not checked: only relative paths below this folder are copied"
# The satvet that the sshd's sessions find first on their PATH.
FAR_SATVET = """#!/bin/sh
printf '%s\\n' "$SSH_CONNECTION" >> {log}
exec {satvet} "$@"
"""


class Unavailable(Exception):
    """No sshd can be started or logged into here; the message says why."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def quoted(path):
    """PATH as ssh's and sshd's configuration files quote an argument."""
    return '"' + path + '"'


def descendants(pid):
    """The process ids of PID's children, their children, and so on."""
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8") as f:
                parents.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    found, todo = [], [pid]
    while todo:
        children = parents.get(todo.pop(), [])
        found += children
        todo += children
    return found


def end_with_this_process():
    """Run in a child before its program starts: the kernel sends it SIGTERM
    when this process ends, however it ends (killed by a time limit too)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def alive(pid):
    """Whether PID runs (a zombie does not)."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Sshd:
    """An sshd on 127.0.0.1 for the user who runs the test, with its keys and
    configuration in FOLDER, and the ssh configuration that reaches it."""

    def __init__(self, folder, far_path, marker):
        self.folder = folder
        self.process = None
        self.made_run_sshd = False
        self.user = pwd.getpwuid(os.getuid()).pw_name
        for key in ("host_key", "client_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "satvet test",
                            "-f", os.path.join(folder, key)], check=True, stdin=subprocess.DEVNULL)
        shutil.copyfile(os.path.join(folder, "client_key.pub"), os.path.join(folder, "authorized_keys"))
        with open(os.path.join(folder, "host_key.pub"), encoding="utf-8") as f:
            host_key = " ".join(f.read().split()[:2])
        with open(os.path.join(folder, "known_hosts"), "w", encoding="utf-8") as f:
            f.write(f"satvet-test {host_key}\n")
        self.far_path = far_path
        self.marker = marker
        self.log = os.path.join(folder, "sshd.log")
        self.ssh_config = os.path.join(folder, "ssh_config")
        # Nothing listens at this port while the socket is bound, so that a
        # connection there is refused.
        self.down_socket = socket.socket()
        self.down_socket.bind(("127.0.0.1", 0))
        self.down_port = self.down_socket.getsockname()[1]

    def start(self):
        if not os.access(SSHD, os.X_OK):
            raise Unavailable(f"{SSHD} is not installed (Debian package openssh-server, see scripts/setup-tests)")
        # sshd run by root wants its privilege separation folder.
        if os.getuid() == 0 and not os.path.isdir("/run/sshd"):
            os.makedirs("/run/sshd", mode=0o755)
            self.made_run_sshd = True
        for attempt in range(3):
            self.port = free_port()
            self.write_configs()
            with open(self.log, "ab") as log:
                self.process = subprocess.Popen([SSHD, "-D", "-e", "-f", os.path.join(self.folder, "sshd_config")],
                                                stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                                preexec_fn=end_with_this_process)
            deadline = time.monotonic() + 20
            while self.process.poll() is None and time.monotonic() < deadline:
                with socket.socket() as s:
                    if s.connect_ex(("127.0.0.1", self.port)) == 0:
                        break
                time.sleep(0.05)
            else:
                self.stop()
                continue  # it ended (another program took the port?) or never listened
            break
        else:
            raise Unavailable("sshd did not start:\n" + self.log_text())
        login = subprocess.run(["ssh", "-F", self.ssh_config, LOGINS[0], "true"], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
        if login.returncode != 0:
            raise Unavailable(f"ssh to the test's sshd fails (status {login.returncode}):\n"
                              + login.stderr.decode("utf-8", "replace") + self.log_text())

    def write_configs(self):
        with open(os.path.join(self.folder, "sshd_config"), "w", encoding="utf-8") as f:
            f.write(f"""\
ListenAddress 127.0.0.1:{self.port}
HostKey {quoted(os.path.join(self.folder, "host_key"))}
PidFile none
AuthorizedKeysFile {quoted(os.path.join(self.folder, "authorized_keys"))}
# The keys are in a temporary folder, which the owner-only checks would refuse.
StrictModes no
AllowUsers {self.user}
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
AllowTcpForwarding no
X11Forwarding no
PermitTTY no
PrintMotd no
UseDNS no
MaxStartups 100
MaxSessions 100
SetEnv {quoted("PATH=" + self.far_path)} {quoted(self.marker)}
""")
        with open(self.ssh_config, "w", encoding="utf-8") as f:
            f.write(f"""\
Host {" ".join(LOGINS)}
  HostName 127.0.0.1
  Port {self.port}
Host {DOWN}
  HostName 127.0.0.1
  Port {self.down_port}
Host *
  User {self.user}
  IdentityFile {quoted(os.path.join(self.folder, "client_key"))}
  IdentitiesOnly yes
  IdentityAgent none
  HostKeyAlias satvet-test
  UserKnownHostsFile {quoted(os.path.join(self.folder, "known_hosts"))}
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 20
  # One connection carries the sessions of both logins, which saves a third
  # of the test's time; each check is still a session of its own.
  ControlMaster auto
  ControlPath {quoted(os.path.join(self.folder, "master-%C"))}
  ControlPersist 10
  LogLevel ERROR
""")

    def log_text(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return "sshd's log:\n" + f.read()
        except OSError:
            return ""

    def stop(self):
        """Stops the sshd and whatever still runs under it; the ids of the
        processes that had to be killed."""
        killed = []
        if self.process is not None:
            for login in LOGINS:
                subprocess.run(["ssh", "-F", self.ssh_config, "-O", "exit", login], stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=30)
            under = descendants(self.process.pid)
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            deadline = time.monotonic() + 10
            while any(map(alive, under)) and time.monotonic() < deadline:
                time.sleep(0.05)
            for pid in filter(alive, under):
                killed.append(pid)
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.process = None
        return killed

    def close(self):
        killed = self.stop()
        self.down_socket.close()
        if self.made_run_sshd:
            try:
                os.rmdir("/run/sshd")
                self.made_run_sshd = False
            except OSError:
                pass
        return killed


def tree(path):
    """Every path below PATH (PATH too) with its size and modification time."""
    def stamp(path):
        status = os.lstat(path)
        return status.st_size, status.st_mtime_ns
    found = {}
    if os.path.lexists(path):
        found[path] = stamp(path)
        if os.path.isdir(path) and not os.path.islink(path):
            for folder, dirs, files in os.walk(path):
                for name in dirs + files:
                    found[os.path.join(folder, name)] = stamp(os.path.join(folder, name))
    return found


class LoginFolder:
    """What the checks may leave in the login folder: parallel's work folders
    below ~/.parallel, or the pairs' files below a folder named like the
    test's own folder (its name is new: the pairs' paths begin with it)."""

    def __init__(self, home, pairs_folder_name):
        self.parallel = os.path.join(home, ".parallel")
        self.pairs = os.path.join(home, pairs_folder_name)
        self.before = set(tree(self.parallel))
        # parallel's work folders on this machine: HOST-PID-SEQUENCE.
        self.work_folders = os.path.join(self.parallel, "tmp", socket.gethostname() + "-")

    def left_behind(self):
        """The paths that are there and were not when the test began. Those of
        the test's pairs and parallel's work folders, and the folders above
        them that the test made, are removed."""
        new = sorted((set(tree(self.parallel)) - self.before) | set(tree(self.pairs)))
        for path in reversed(new):  # the deepest first
            if path.startswith((self.pairs, self.work_folders)):
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path, ignore_errors=True)
                elif os.path.lexists(path):
                    os.remove(path)
            elif os.path.isdir(path) and not os.path.islink(path):
                try:
                    os.rmdir(path)  # only when empty: whatever else is there stays
                except OSError:
                    pass
        return new


class Runner:
    """Runs the recipes' blocks in folders below TOP, and counts the checks
    that ran over ssh."""

    def __init__(self, top, blocks, env, sshd, check_log, login_folder):
        self.top, self.blocks, self.env = top, blocks, env
        self.sshd, self.check_log, self.login_folder = sshd, check_log, login_folder
        self.pairs_folder_name = os.path.basename(top)

    def folder(self, name, examples, absolute):
        """A work folder NAME with the pairs: their files below a folder named
        like the test's own, listed relative to the work folder or absolute."""
        folder = os.path.join(self.top, name)
        os.mkdir(folder)
        prefix = os.path.join(folder, self.pairs_folder_name) + "/"
        lay_out(folder, examples, prefix if absolute else self.pairs_folder_name + "/")
        return folder, prefix if absolute else self.pairs_folder_name + "/"

    def run(self, name, folder, logins):
        """Runs block NAME in FOLDER with a login file of LOGINS; its standard
        output and error and the number of checks that ran over ssh."""
        with open(os.path.join(folder, "machines.txt"), "w", encoding="utf-8") as f:
            f.writelines(login + "\n" for login in logins)
        checks_before = self.checks_over_ssh()
        started = time.monotonic()
        done = run_batch(["sh", "-c", script(self.blocks, name)], folder, self.env)
        print(f"     {name} with {', '.join(logins)}: {time.monotonic() - started:.1f} s,"
              f" exit status {done.returncode}")
        return (done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"),
                self.checks_over_ssh() - checks_before)

    def checks_over_ssh(self):
        """The checks that the far side's satvet logged as reached through the
        test's sshd."""
        try:
            with open(self.check_log, encoding="utf-8") as f:
                connections = [line.split() for line in f]
        except FileNotFoundError:
            return 0
        return sum(len(c) == 4 and c[2] == "127.0.0.1" and c[3] == str(self.sshd.port) for c in connections)

    def case(self, name, examples, block, logins, absolute, expected_lines=None, expect_checks=True):
        """Runs BLOCK over ssh and compares its summary with the local block's
        in the same folder (or with EXPECTED_LINES, made from the prefix)."""
        folder, prefix = self.folder(name.replace(" ", "-").replace(",", ""), examples, absolute)
        problems = []
        local = run_batch(["sh", "-c", script(self.blocks, "local")], folder, self.env)
        local = local.stdout.decode("utf-8", "replace")
        if local != expected_summary(prefix):
            problems.append(differs("the local block's summary", expected_summary(prefix), local))
        expected = local if expected_lines is None else expected_lines(prefix)
        stdout, stderr, checks = self.run(block, folder, logins)
        same = "the local block's" if expected_lines is None else "the expected one"
        print(f"     summary ({same}: {'the same' if stdout == expected else 'differs'}; $PWD is the work folder):")
        for line in stdout.replace(folder + "/", "$PWD/").splitlines():
            print("       " + line)
        if stdout != expected:
            problems.append(differs("summary", expected, stdout))
        wanted = len(run_workflow.PAIRS) if expect_checks else 0
        print(f"     {checks} checks ran over ssh, {wanted} expected")
        if checks != wanted:
            problems.append(f"{checks} checks ran over ssh, expected {wanted}")
        gone = files_missing(os.path.join(folder, self.pairs_folder_name))
        if gone:
            problems.append("the user's files were removed: " + ", ".join(gone))
        left = self.login_folder.left_behind()
        if left:
            problems.append("left in the login folder (now removed): " + ", ".join(left))
        if problems and stderr:
            problems.append("standard error:\n    " + stderr.rstrip().replace("\n", "\n    "))
        return problems


def unchecked(why):
    """The summary of a run in which no pair could be checked, for WHY."""
    def lines(prefix):
        return "".join(f"{prefix}{formula}\t{prefix}{answer}\t{why}\n" for formula, answer, _ in run_workflow.PAIRS)
    return lines


def far_side(options, top, marker):
    """The sshd, not started yet, whose sessions find first on their PATH a
    satvet that logs each check to the returned file."""
    far_bin = os.path.join(top, "far-bin")
    os.mkdir(far_bin)
    check_log = os.path.join(top, "far-checks.log")
    with open(os.path.join(far_bin, "satvet"), "w", encoding="utf-8") as f:
        f.write(FAR_SATVET.format(log=shlex.quote(check_log), satvet=shlex.quote(os.path.abspath(options.satvet))))
    os.chmod(os.path.join(far_bin, "satvet"), 0o755)
    far_path = os.pathsep.join([far_bin, "/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin",
                                "/sbin", "/bin"])
    return Sshd(top, far_path, marker), check_log


def run_cases(options, blocks, home, top, marker, sshd, check_log, counts):
    print(f"     sshd {SSHD} on 127.0.0.1:{sshd.port} (pid {sshd.process.pid}); logins as {sshd.user},"
          f" login folder {home}; nothing listens at port {sshd.down_port}")
    # This machine's side: satvet on the PATH, parallel's own files in a home
    # folder of the test's, ssh's settings from the test's file.
    local_bin, parallel_home = os.path.join(top, "bin"), os.path.join(top, "home")
    os.mkdir(local_bin)
    os.mkdir(parallel_home)
    os.symlink(os.path.abspath(options.satvet), os.path.join(local_bin, "satvet"))
    env = dict(os.environ, PATH=local_bin + os.pathsep + os.environ.get("PATH", ""), HOME=parallel_home,
               PARALLEL_SSH="ssh -F " + shlex.quote(sshd.ssh_config))
    env[marker.split("=", 1)[0]] = top
    for name in ("PARALLEL_SHELL", "SSH_AUTH_SOCK", "PARALLEL_RSYNC_OPTS"):
        env.pop(name, None)
    runner = Runner(top, blocks, env, sshd, check_log, LoginFolder(home, os.path.basename(top)))
    down = list(LOGINS) + [DOWN]
    cases = [
        ("machines", "machines", list(LOGINS), True, None, True),
        ("machines, a login down", "machines", down, True, None, True),
        ("machines, every login down", "machines", [DOWN], True, unchecked(NOT_RUN), False),
        ("transfer", "transfer", list(LOGINS), False, None, True),
        ("transfer, a login down", "transfer", down, False, None, True),
        ("transfer, absolute paths", "transfer", [LOGINS[0]], True, unchecked(NOT_COPIED), False),
    ]
    for name, block, logins, absolute, expected_lines, expect_checks in cases:
        report(name, runner.case(name, options.examples, block, logins, absolute, expected_lines, expect_checks),
               counts)


def main():
    options, blocks = run_workflow.options_and_blocks(__doc__)
    in_ci = os.environ.get("CI") == "true"
    missing = [tool for tool in ("parallel", "ssh", "ssh-keygen", "rsync") if shutil.which(tool) is None]
    if missing:
        print(("FAIL " if in_ci else "SKIP ") + "not installed: " + ", ".join(missing) + " (see scripts/setup-tests)")
        return 1 if in_ci else SKIPPED

    home = pwd.getpwuid(os.getuid()).pw_dir
    user_ssh_before = tree(os.path.join(home, ".ssh"))
    top = tempfile.mkdtemp(prefix="satvet-ssh-test-")
    marker = f"SATVET_SSH_TEST={top}"
    counts = [0, 0]
    unavailable = None
    sshd = None
    try:
        sshd, check_log = far_side(options, top, marker)
        try:
            sshd.start()
        except Unavailable as reason:
            unavailable = reason
        else:
            run_cases(options, blocks, home, top, marker, sshd, check_log, counts)
    finally:
        # Whatever happened: stop the sshd and all that runs under it, and
        # remove every file of the test's.
        problems = []
        if sshd is not None:
            killed = sshd.close()
            if killed:
                problems.append(f"processes left under sshd, killed: {killed}")
        left = run_workflow.wait_until_gone(marker, seconds=10)
        if left:
            problems.append(f"processes of the test left running, killed: {left}")
        shutil.rmtree(top, ignore_errors=True)
        if os.path.exists(top) or (sshd is not None and sshd.made_run_sshd):
            problems.append("the test's files are still there")
        if tree(os.path.join(home, ".ssh")) != user_ssh_before:
            problems.append(f"{home}/.ssh changed")
    if unavailable is not None and not problems:
        print(("FAIL " if in_ci else "SKIP ") + "no sshd for the test: " + str(unavailable).rstrip())
        return 1 if in_ci else SKIPPED
    report("nothing left behind", problems, counts)
    print(f"{counts[0]} passed, {counts[1]} failed")
    return 1 if counts[1] else 0


if __name__ == "__main__":
    sys.exit(main())
