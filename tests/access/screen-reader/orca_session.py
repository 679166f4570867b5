"""A private desktop with a working screen reader, for driving a program the
way a blind user does and hearing what Orca says.

    session = OrcaSession(workdir)
    session.start()            # Xvfb, D-Bus, openbox, AT-SPI, speech-dispatcher, Orca
    app = session.start_app([program], env)
    said = session.keys("Tab")  # what Orca said for the key, once it settled
    session.focused()          # the focused accessible, as the bus tells it
    session.stop()

Everything is private to the session: a display picked free by Xvfb, a
session bus, an accessibility bus, HOME and the XDG folders, the runtime
folder that speech-dispatcher puts its socket in. Several sessions (and the
rest of the test suite) can run side by side on one machine. Only the
processes started here are ended: by their process ids, then any process
left behind that carries this session's own runtime folder in its
environment (services started by bus activation).

Speech: Orca runs through orca_speech_log.py, which writes every utterance
and every key Orca has handled to speech.log. speech-dispatcher gets a
module that writes the texts it receives to spd.log, so no audio device is
needed.

Waiting: after keys are sent, keys() waits until Orca has handled the last
one, then until Orca has said nothing and neither Orca nor the program has
used the processor for a while. There are no fixed sleeps: a loaded machine
only makes the waits longer.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Orca and pyatspi live in the system's Python

# (what, how it is found, the Debian package that has it)
REQUIREMENTS = [
    ("Xvfb", "Xvfb", "xvfb"),
    ("openbox", "openbox", "openbox"),
    ("dbus-daemon", "dbus-daemon", "dbus"),
    ("dbus-send", "dbus-send", "dbus"),
    ("xdotool", "xdotool", "xdotool"),
    ("speech-dispatcher", "speech-dispatcher", "speech-dispatcher"),
    ("the generic speech-dispatcher module", "/usr/lib/speech-dispatcher-modules/sd_generic",
     "speech-dispatcher"),
    ("orca", "/usr/bin/orca", "orca"),
    ("the AT-SPI bus launcher", "/usr/libexec/at-spi-bus-launcher", "at-spi2-core"),
    ("the AT-SPI registry", "/usr/libexec/at-spi2-registryd", "at-spi2-core"),
    ("the system's python3", PYTHON, "python3"),
]


def missing_requirements():
    """Names and packages of what the session needs and cannot find."""
    missing = []
    for what, path, package in REQUIREMENTS:
        found = os.access(path, os.X_OK) if path.startswith("/") else shutil.which(path)
        if not found:
            missing.append("%s (Debian package %s)" % (what, package))
    if os.access(PYTHON, os.X_OK):
        probe = subprocess.run([PYTHON, "-c", "import pyatspi"], capture_output=True)
        if probe.returncode != 0:
            missing.append("pyatspi for %s (Debian package python3-pyatspi)" % PYTHON)
    return missing


class SessionError(RuntimeError):
    pass


def _now():
    return time.monotonic()


def _wait_for(seconds, probe, interval=0.05):
    deadline = _now() + seconds
    while True:
        result = probe()
        if result:
            return result
        if _now() > deadline:
            return None
        time.sleep(interval)


def _cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total


class OrcaSession:
    QUIET = 0.7          # seconds of silence (and no work) that end a wait
    FIRST_WORD = 1.5     # how long a key may go unanswered before it counts as silent
    KEY_SEEN = 10.0      # the longest wait for Orca to handle a key
    LONGEST = 25.0       # the longest wait for speech to settle

    def __init__(self, workdir):
        self.dir = os.path.abspath(workdir)
        self.procs = []          # (name, Popen)
        self.extra_pids = []     # daemons that forked away (the session bus)
        self.env = None
        self.app = None
        self.app_log = None
        self.display = None
        self._atspi = None

    # ------------------------------------------------------------------
    # start and stop

    def _path(self, *parts):
        return os.path.join(self.dir, *parts)

    def _spawn(self, name, argv, env=None, **kw):
        out = open(self._path(name + ".log"), "ab")
        proc = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, start_new_session=True, **kw)
        out.close()
        self.procs.append((name, proc))
        return proc

    def start(self):
        if os.path.exists(self.dir):
            shutil.rmtree(self.dir)
        os.makedirs(self.dir)
        # The runtime folder holds sockets, whose paths must stay short.
        self.runtime = os.path.join("/tmp", "parlova-orca-%d-%d" % (os.getpid(), int(time.time())))
        os.makedirs(self.runtime, mode=0o700)
        home = self._path("home")
        for d in ("home/.config/speech-dispatcher/modules", "home/.local/share", "home/.cache",
                  "orca-prefs"):
            os.makedirs(self._path(d))
        for log in ("speech.log", "spd.log"):
            open(self._path(log), "w").close()

        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "DBUS_", "AT_SPI", "SPEECHD", "XDG_", "WAYLAND", "DISPLAY",
                                    "GTK_", "ORCA_", "PARLOVA_", "ASAN_", "LSAN_", "UBSAN_"))}
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "NO_AT_BRIDGE": "0",
            "ORCA_SPEECH_LOG": self._path("speech.log"),
            "LC_ALL": "C.UTF-8",
        })
        self.env = env

        # A display that is free: Xvfb picks it and writes its number.
        read_fd, write_fd = os.pipe()
        self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = _now() + 20
        while not number.endswith(b"\n") and _now() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip().isdigit():
            raise SessionError("Xvfb did not start (see %s)" % self._path("xvfb.log"))
        self.display = ":" + number.strip().decode()
        env["DISPLAY"] = self.display

        bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1",
                              "--print-pid=1"], env=env, capture_output=True, text=True)
        lines = bus.stdout.split()
        if bus.returncode != 0 or len(lines) < 2:
            raise SessionError("dbus-daemon did not start: " + bus.stderr.strip())
        env["DBUS_SESSION_BUS_ADDRESS"] = lines[0]
        self.extra_pids.append(int(lines[1]))

        self._spawn("openbox", ["openbox", "--sm-disable"])

        self._spawn("atspi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        if not _wait_for(20, self._a11y_bus_address):
            raise SessionError("the AT-SPI bus did not come up (see %s)" % self._path("atspi-bus.log"))
        # Not given to the program: Qt 6.4 connects to an AT_SPI_BUS_ADDRESS
        # from its environment but then never registers its application.
        self._spawn("atspi-registry", ["/usr/libexec/at-spi2-registryd", "--use-gnome-session=false"])

        self._write_speechd_config()
        self._spawn("speech-dispatcher", ["speech-dispatcher", "-s", "-t", "0", "-l", "2", "-L", self.dir,
                                          "-C", os.path.join(env["XDG_CONFIG_HOME"], "speech-dispatcher")])
        socket = os.path.join(self.runtime, "speech-dispatcher", "speechd.sock")
        if not _wait_for(20, lambda: os.path.exists(socket)):
            raise SessionError("speech-dispatcher did not open %s (see %s)"
                               % (socket, self._path("speech-dispatcher.log")))

        self.orca = self._spawn("orca", [PYTHON, os.path.join(HERE, "orca_speech_log.py"),
                                         "-u", self._path("orca-prefs"), "-d", "braille", "-d", "key-echo"]
                                + (["--debug-file", self._path("orca-debug.log")]
                                   if os.environ.get("PARLOVA_ORCA_DEBUG") else []))
        if not _wait_for(60, lambda: self._speech_lines(0)):
            raise SessionError("Orca said nothing in 60 s (see %s)" % self._path("orca.log"))
        self.settle(0)

        os.environ["DISPLAY"] = env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]

    def _a11y_bus_address(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                            "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env,
                           capture_output=True, text=True)
        return r.returncode == 0 and r.stdout.strip()

    def _write_speechd_config(self):
        conf = os.path.join(self.env["XDG_CONFIG_HOME"], "speech-dispatcher")
        # Without an audio output that opens, every module fails: the ALSA
        # null device opens everywhere. The "synthesiser" writes the text.
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write('LogLevel 2\nLogDir "%s"\nAudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                    'AddModule "textlog" "sd_generic" "textlog.conf"\nDefaultModule textlog\n'
                    'LanguageDefaultModule "en" "textlog"\nTimeout 0\n' % self.dir)
        with open(os.path.join(conf, "modules", "textlog.conf"), "w") as f:
            f.write('GenericExecuteSynth "printf \'%%s\\\\n\' \\\'$DATA\\\' >>%s"\n'
                    'GenericCmdDependency "printf"\nAddVoice "en" "MALE1" "default"\n'
                    'DefaultVoice "default"\nGenericLanguage "en" "en" "utf-8"\n' % self._path("spd.log"))

    def _session_pids(self):
        """Processes that carry this session's runtime folder: started here
        or by bus activation on the session's buses."""
        pids = []
        marker = ("XDG_RUNTIME_DIR=%s" % self.runtime).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if marker in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    def stop(self):
        self.stop_app()
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for pid in self.extra_pids:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        deadline = _now() + 5
        for name, proc in reversed(self.procs):
            try:
                proc.wait(max(0.1, deadline - _now()))
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = self._session_pids() if getattr(self, "runtime", None) else []
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            if pids:
                _wait_for(2, lambda: not self._session_pids())
        self.procs = []
        self.extra_pids = []
        if getattr(self, "runtime", None):
            shutil.rmtree(self.runtime, ignore_errors=True)

    # ------------------------------------------------------------------
    # the program under test

    def start_app(self, argv, env):
        """Starts the program with Qt's accessibility on, waits for its
        first window, gives it the focus and returns what Orca said."""
        self.stop_app()
        full = dict(self.env)
        full.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                     "QT_QPA_PLATFORM": "xcb",
                     "QT_MESSAGE_PATTERN": "%{time hh:mm:ss.zzz} %{type} %{message}"})
        # A sanitizer build's options reach the program (not Orca).
        full.update({k: v for k, v in os.environ.items() if k.startswith(("ASAN_", "LSAN_", "UBSAN_"))})
        full.update(env)
        start = self.speech_size()
        self.app_log = self._path("program.log")
        out = open(self.app_log, "ab")
        self.app = subprocess.Popen(argv, env=full, stdout=out, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, start_new_session=True)
        out.close()
        if not _wait_for(60, lambda: self.app_windows() or self.app.poll() is not None, 0.1):
            raise SessionError("the program showed no window in 60 s")
        if self.app.poll() is not None:
            raise SessionError("the program ended at start with status %s (see %s)"
                               % (self.app.returncode, self.app_log))
        self.settle(start, wait_first=True)
        self.focus_app()
        return self.settle(start)

    def stop_app(self):
        if self.app and self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
                self.app.wait()
        self.app = None

    def app_running(self):
        return self.app is not None and self.app.poll() is None

    def app_windows(self):
        if not self.app:
            return []
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid)],
                           env=self.env, capture_output=True, text=True)
        return r.stdout.split()

    def window_titles(self):
        titles = []
        for w in self.app_windows():
            r = subprocess.run(["xdotool", "getwindowname", w], env=self.env, capture_output=True, text=True)
            titles.append(r.stdout.strip())
        return titles

    def focus_app(self):
        """Gives the focus to the program's active window (or its newest)."""
        r = subprocess.run(["xdotool", "getactivewindow", "getwindowpid"], env=self.env,
                           capture_output=True, text=True)
        if self.app and r.stdout.strip() == str(self.app.pid):
            return
        windows = self.app_windows()
        if windows:
            subprocess.run(["xdotool", "windowactivate", "--sync", windows[-1]], env=self.env,
                           capture_output=True, timeout=10)

    # ------------------------------------------------------------------
    # keys and speech

    def speech_size(self):
        return os.path.getsize(self._path("speech.log"))

    def _speech_lines(self, start):
        with open(self._path("speech.log"), encoding="utf-8", errors="replace") as f:
            f.seek(start)
            text = f.read()
        return [line.split("\t", 2) for line in text.splitlines() if line.count("\t") >= 2]

    def keys(self, *keys):
        """Presses each key in turn (xdotool names: Tab, shift+Tab, F10,
        ctrl+w, space, Return, KP_Enter, 1 ...) and returns the speech lines
        (time, kind, text) Orca produced for all of them."""
        start = self.speech_size()
        for key in keys:
            mark = self.speech_size()
            subprocess.run(["xdotool", "key", "--delay", "40", key], env=self.env, check=True)
            # Orca has handled the key: its press or release is logged.
            last = key.split("+")[-1].lower()
            if not _wait_for(self.KEY_SEEN, lambda: any(
                    k == "key" and t.split(" ", 1)[-1].lower() in (last, "iso_left_tab" if last == "tab" else last)
                    for _, k, t in self._speech_lines(mark))):
                print("# Orca did not report handling %s" % key)
        return self.settle(start)

    def type_text(self, text):
        start = self.speech_size()
        subprocess.run(["xdotool", "type", "--delay", "60", text], env=self.env, check=True)
        return self.settle(start)

    def settle(self, start, wait_first=False):
        """Waits until the session is quiet and returns the speech lines
        written since byte offset start. Quiet: for QUIET seconds the log
        did not grow and neither Orca nor the program worked; a wait in
        which nothing at all was said ends after FIRST_WORD seconds (or, with
        wait_first, only once something was said)."""
        orca = [p.pid for n, p in self.procs if n == "orca"]
        app = [self.app.pid] if self.app else []
        began = last = _now()
        size = self.speech_size()
        ticks = (_cpu_ticks(orca), _cpu_ticks(app))
        while True:
            time.sleep(0.1)
            now = _now()
            new_size, new_ticks = self.speech_size(), (_cpu_ticks(orca), _cpu_ticks(app))
            # Orca idles at no processor time at all; the program may draw
            # its character now and then: busy above a fifth of a processor.
            if new_size != size or new_ticks[0] > ticks[0] or new_ticks[1] - ticks[1] > 2:
                last = now
            size, ticks = new_size, new_ticks
            said = size != start
            if now - last >= self.QUIET and (said or (not wait_first and now - began >= self.FIRST_WORD)):
                break
            if now - began >= self.LONGEST:
                print("# speech did not settle in %d s" % self.LONGEST)
                break
        return self._speech_lines(start)

    # ------------------------------------------------------------------
    # the accessibility tree, as a screen reader reads it

    @property
    def atspi(self):
        if self._atspi is None:
            import pyatspi  # noqa: E402  (needs the session's bus in the environment)
            self._atspi = pyatspi
        return self._atspi

    def app_accessible(self):
        pyatspi = self.atspi
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            try:
                app = desktop.getChildAtIndex(i)
                if app is not None and self.app and app.get_process_id() == self.app.pid:
                    app.clearCache()
                    return app
            except Exception:
                continue
        return None

    def top_levels(self):
        app = self.app_accessible()
        if app is None:
            return []
        out = []
        for i in range(app.childCount):
            try:
                w = app.getChildAtIndex(i)
            except Exception:
                continue
            if w is not None:
                out.append(w)
        return out

    def focused(self):
        """The deepest focused accessible of the program, or None."""
        pyatspi = self.atspi
        found = []

        def visit(acc, depth):
            try:
                st = acc.getState()
                if st.contains(pyatspi.STATE_FOCUSED):
                    found.append(acc)
                if depth and not st.contains(pyatspi.STATE_SHOWING):
                    return
                n = acc.childCount
            except Exception:
                return
            for i in range(min(n, 600)):
                try:
                    child = acc.getChildAtIndex(i)
                except Exception:
                    continue
                if child is not None:
                    visit(child, depth + 1)

        for w in self.top_levels():
            visit(w, 0)
        # Qt also marks the viewport of a focused scroll area: the area counts.
        # Qt marks the current item of every item view focused, the view
        # focused or not: an item counts only inside a focused view.
        items = (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM)
        for acc in reversed(found):
            try:
                if (acc.getRole() == pyatspi.ROLE_FILLER and not acc.name
                        and acc.parent.getState().contains(pyatspi.STATE_FOCUSED)):
                    continue
                if acc.getRole() in items and not any(
                        a.getState().contains(pyatspi.STATE_FOCUSED) for a in (acc.parent, acc.parent.parent) if a):
                    continue
            except Exception:
                pass
            return acc
        return None

    def describe(self, acc):
        """role "name" desc="..." {states}: a node as the checks match it."""
        if acc is None:
            return "<nothing>"
        pyatspi = self.atspi
        try:
            st = acc.getState()
            states = [n for n, s in STATE_NAMES
                      if getattr(pyatspi, s, None) is not None and st.contains(getattr(pyatspi, s))]
            text = '%s "%s"' % (acc.getRoleName(), acc.name or "")
            if acc.description:
                text += ' desc="%s"' % acc.description
            return text + " {%s}" % " ".join(states)
        except Exception as e:
            return "<dead: %r>" % e

    def text_of(self, acc, limit=400):
        try:
            t = acc.queryText()
            return t.getText(0, min(t.characterCount, limit))
        except Exception:
            return None

    def find(self, name=None, role=None, window=None):
        """The first accessible with that name (and role name), in the
        windows whose title contains window."""
        pyatspi = self.atspi
        result = []

        def visit(acc, depth):
            if result or depth > 25:
                return
            try:
                if (name is None or acc.name == name) and (role is None or acc.getRoleName() == role):
                    if depth:
                        result.append(acc)
                        return
                n = acc.childCount
            except Exception:
                return
            for i in range(min(n, 600)):
                try:
                    child = acc.getChildAtIndex(i)
                except Exception:
                    continue
                if child is not None:
                    visit(child, depth + 1)

        for w in self.top_levels():
            try:
                if window and window not in (w.name or ""):
                    continue
            except Exception:
                continue
            visit(w, 0)
        return result[0] if result else None

    def faults(self, window):
        """What a screen reader user would stumble on in the window whose
        title contains window: focusable controls (or menu entries) without a
        name, a window that is not exposed as one, objects that fail when
        read."""
        pyatspi = self.atspi
        window_roles = {pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_WINDOW, pyatspi.ROLE_ALERT,
                        pyatspi.ROLE_FILE_CHOOSER}
        menu_roles = {pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_RADIO_MENU_ITEM,
                      pyatspi.ROLE_MENU}
        found = []

        def visit(acc, path, parent_focusable):
            try:
                role, name, st = acc.getRole(), acc.name, acc.getState()
                here = path + ["%s%s" % (acc.getRoleName(), "[%s]" % name if name else "")]
                focusable = st.contains(pyatspi.STATE_FOCUSABLE)
                n = acc.childCount
            except Exception as e:
                found.append("DEAD %s: %r" % (" > ".join(path[-3:]), e))
                return
            if not name and (focusable or role in menu_roles):
                # The viewport inside a focusable scroll area repeats it.
                if not (parent_focusable and role == pyatspi.ROLE_FILLER):
                    found.append("UNNAMED %s" % " > ".join(here[-3:]))
            for i in range(min(n, 600)):
                try:
                    child = acc.getChildAtIndex(i)
                except Exception as e:
                    found.append("DEAD child %d of %s: %r" % (i, here[-1], e))
                    continue
                if child is not None:
                    visit(child, here, focusable)

        seen = False
        for w in self.top_levels():
            try:
                title = w.name or ""
                if window not in title:
                    continue
                seen = True
                if w.getRole() not in window_roles:
                    found.append("NOT-A-WINDOW %s is a %s" % (title, w.getRoleName()))
            except Exception as e:
                found.append("DEAD window: %r" % e)
                continue
            for i in range(w.childCount):
                child = w.getChildAtIndex(i)
                if child is not None:
                    visit(child, [w.getRoleName()], False)
        if not seen:
            found.append("no window named like %r" % window)
        return found


STATE_NAMES = [
    ("focusable", "STATE_FOCUSABLE"), ("focused", "STATE_FOCUSED"), ("editable", "STATE_EDITABLE"),
    ("read-only", "STATE_READ_ONLY"), ("checkable", "STATE_CHECKABLE"), ("checked", "STATE_CHECKED"),
    ("pressed", "STATE_PRESSED"), ("selected", "STATE_SELECTED"), ("multi-line", "STATE_MULTI_LINE"),
    ("showing", "STATE_SHOWING"),
]


def spoken(lines):
    """The texts Orca spoke, in order, without the cut-off and key marks."""
    return [t for _, kind, t in lines if kind in ("say", "char")]


def pattern(text):
    return re.compile(text) if text else None


if __name__ == "__main__":
    sys.exit("a module of screen_reader_test.py")
