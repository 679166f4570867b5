"""Talking Parlova as a blind user meets it: driven key by key through the
real Orca screen reader, with what Orca says checked after every key.

    screen_reader_test.py PROGRAM [WORKDIR] [GROUP...]

PROGRAM is the built talking-parlova (its folder holds the demo bank and
the character). WORKDIR (default: a new temporary folder) keeps the logs:
speech.log (what Orca said, see orca_speech_log.py), program.log (the
program's stderr), orca.log. GROUPs (default: all, in this order): terms
quiz menus goto review statistics fonts wallpaper shortcuts.

Each group is a table of rows. A key row presses keys and then checks what
Orca said (the texts joined with " | ") against "say" (must match) and
"quiet" (must not match), and the focused control against "focus". Every key
row also fails on a silent focus change (the focus moved and Orca said
nothing) and on a focus that lands on a control without a name. Other rows
check the accessibility tree: no unnamed control in a window and the window
exposed as one, a control's states, a text. At the end the program's
stderr must hold no "Accessible invalid" warning of Qt's accessibility
bridge (a query for an object that no longer exists).

Output is TAP; the exit status is 1 when a row failed, 2 when the session
could not start (a missing tool is named with its Debian package).
"""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orca_session import OrcaSession, SessionError, missing_requirements, spoken  # noqa: E402


class Row:
    """keys, then what must be said (say), must not be said (quiet), where the
    focus must be (focus): regular expressions, None for no check."""

    def __init__(self, keys, say=None, quiet=None, focus=None, text=None):
        self.keys = keys.split() if isinstance(keys, str) else list(keys)
        self.text = text  # typed instead of keys
        self.say, self.quiet, self.focus = say, quiet, focus


def typed(text, say=None, quiet=None, focus=None):
    return Row([], say, quiet, focus, text=text)


class Run:
    def __init__(self, session, program):
        self.s = session
        self.program = program
        self.n = 0
        self.failed = 0
        self.group = ""
        self.opened = []          # speech lines of the group's opening
        self.last_focus = None
        self.starts = 0

    # ------------------------------------------------------------------
    def result(self, ok, title, why=""):
        self.n += 1
        if ok:
            print("ok %d - %s: %s" % (self.n, self.group, title))
        else:
            self.failed += 1
            print("not ok %d - %s: %s" % (self.n, self.group, title))
            for line in why.splitlines():
                print("#   " + line)
        sys.stdout.flush()
        return ok

    def focus_text(self):
        return self.s.describe(self.s.focused())

    # ------------------------------------------------------------------
    # starting the program

    def start_program(self):
        """The terms window, with settings and progress of its own."""
        home = os.path.join(self.s.dir, "user%d" % self.starts)
        self.starts += 1
        for d in ("config", "data"):
            os.makedirs(os.path.join(home, d), exist_ok=True)
        env = {"PARLOVA_AUDIO": "silent", "XDG_CONFIG_HOME": os.path.join(home, "config"),
               "XDG_DATA_HOME": os.path.join(home, "data")}
        self.opened = self.s.start_app([self.program], env)
        self.last_focus = self.focus_text()

    def to_quiz(self):
        """Yes, then the bundled character from the file dialog."""
        said = self.s.keys("alt+y")
        said += self.s.type_text("Parla.acs")
        said += self.s.keys("Return")
        # The quiz window is loaded behind the terms window: wait for it.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            titles = self.s.window_titles()
            if any("Character Animation Previewer" in t for t in titles) and not any(
                    "Talking Parlova Version" in t for t in titles):
                break
            said += self.s.settle(self.s.speech_size())
        said += self.s.settle(self.s.speech_size())
        self.opened = said
        self.last_focus = self.focus_text()

    def fresh_quiz(self):
        self.start_program()
        self.to_quiz()

    def quiz(self):
        """The quiz window of the running program (a new one if there is none)."""
        if not self.s.app_running():
            self.fresh_quiz()

    # ------------------------------------------------------------------
    # rows

    def rows(self, table):
        for row in table:
            if isinstance(row, Row):
                self.key_row(row)
            else:
                row()

    def key_row(self, row):
        before = self.last_focus
        if row.text is not None:
            lines = self.s.type_text(row.text)
            title = "type %r" % row.text
        else:
            lines = self.s.keys(*row.keys)
            title = " ".join(row.keys)
        self.check_said(title, lines, row, before)

    def opening(self, say=None, quiet=None, focus=None):
        """Checks what was said while the group's window opened."""
        def check():
            self.check_said("<opening>", self.opened, Row([], say, quiet, focus), None)
        return check

    def check_said(self, title, lines, row, before):
        after = self.focus_text()
        # Orca's state queries race the program's last focus event now and
        # then: a focus check that fails is read once more.
        if row.focus and not re.search(row.focus, after):
            time.sleep(0.5)
            after = self.focus_text()
        self.last_focus = after
        said = " | ".join(spoken(lines))
        # On a busy machine Orca may speak later than the wait allows: a
        # row that looks silent or wrong waits once more for late speech.
        if (row.say and not re.search(row.say, said)) or (before is not None and after != before and not said):
            lines = list(lines) + self.s.settle(self.s.speech_size(), wait_first=True)
            said = " | ".join(spoken(lines))
        why = []
        if row.say and not re.search(row.say, said):
            why.append("did not say /%s/" % row.say)
        if row.quiet and re.search(row.quiet, said):
            why.append("said /%s/" % row.quiet)
        if row.focus and not re.search(row.focus, after):
            why.append("focus is not /%s/" % row.focus)
        if before is not None and after != before and not said:
            why.append("silent focus change")
        if before is not None and after != before and re.match(r'[a-z ]+ ""', after):
            why.append("the focus landed on a control without a name")
        if why:
            why.append('said: "%s"' % (said or "<nothing>"))
            why.append("focus: %s" % after)
        self.result(not why, title, "\n".join(why))

    def tree(self, window):
        def check():
            faults = self.s.faults(window)
            self.result(not faults, "no unnamed control in \"%s\", a window" % window, "\n".join(faults))
        return check

    def states(self, name, has=(), lacks=(), role=None):
        def check():
            acc = self.s.find(name, role)
            node = self.s.describe(acc)
            states = re.search(r"\{([^}]*)\}", node)
            states = states.group(1).split() if states else []
            why = [] if acc else ['no control named "%s"' % name]
            why += ["lacks %s" % s for s in has if s not in states]
            why += ["has %s" % s for s in lacks if s in states]
            self.result(not why, '"%s" is %s' % (name, " ".join(list(has) + ["not " + s for s in lacks])),
                        "; ".join(why) + "\n" + node)
        return check

    def tab_to(self, regex, limit=30):
        """Presses Tab until the focus matches (no check of what is said)."""
        def move():
            for _ in range(limit):
                if re.search(regex, self.focus_text()):
                    break
                self.s.keys("Tab")
            self.last_focus = self.focus_text()
            self.result(re.search(regex, self.last_focus) is not None, "Tab reaches /%s/" % regex,
                        "focus: %s" % self.last_focus)
        return move

    def text(self, name, regex, role=None):
        def check():
            acc = self.s.find(name, role)
            text = self.s.text_of(acc) if acc else None
            ok = text is not None and re.search(regex, text) is not None
            self.result(ok, 'the text of "%s" is /%s/' % (name, regex),
                        "text: %r" % (text[:200] if text else text))
        return check

    def named(self, role, name, window=None):
        """A control of that role and name exists (a table cell, a window)."""
        def check():
            acc = self.s.find(name, role, window)
            self.result(acc is not None, '%s "%s" is there' % (role, name))
        return check

    def window(self, regex, present=True):
        def check():
            titles = self.s.window_titles()
            found = any(re.search(regex, t) for t in titles)
            self.result(found == present, "window /%s/ %s" % (regex, "open" if present else "closed"),
                        "windows: %s" % " | ".join(titles))
        return check

    def welcome_whole(self):
        """The welcome is said, and nothing cuts it off: no key is pressed
        after it, so a cut ("stop") can only come from a window closing or
        taking the focus while it is read."""
        def check():
            lines = self.opened
            at = [i for i, (_, kind, text) in enumerate(lines)
                  if kind == "say" and "Welcome to the Parlova" in text]
            why = ""
            if not at:
                why = "the welcome was not said: %s" % " | ".join(spoken(lines))
            else:
                cuts = [text for _, kind, text in lines[at[0] + 1:] if kind == "stop"]
                if cuts:
                    why = "cut off by: %s" % ", ".join(cuts)
            self.result(not why, "the welcome is read whole", why)
        return check

    def stderr_clean(self):
        self.group = "program"
        text = open(self.s.app_log, errors="replace").read() if self.s.app_log else ""
        found = [line for line in text.splitlines() if "Accessible invalid" in line]
        self.result(not found, 'no "Accessible invalid" from Qt\'s accessibility bridge',
                    "%d warnings; first: %s" % (len(found), found[0] if found else ""))


# ----------------------------------------------------------------------
# the groups

NOT_A_WINDOW_CONTROL = r"Title|panel|check box|push button| text\b"


def group_terms(r):
    r.group = "terms"
    r.start_program()
    r.rows([
        r.opening(say=r"Talking Parlova Version 1\.0.* frame", focus=r'push button "Yes"'),
        r.tree("Talking Parlova Version"),
        # Qt calls every line edit editable, a read-only one too.
        r.states("Title", has=["read-only"]),
        r.states("Terms of use", has=["read-only"], lacks=["editable"]),
        r.states("Do you agree to the above terms?", has=["read-only"]),
        Row("Tab", say=r"^No push button", focus=r'push button "No"'),
        Row("Tab", say=r"^About push button", focus=r'push button "About"'),
        Row("Tab", say=r"Title", focus=r'"Title"'),
        typed("X", focus=r'"Title"'),
        r.text("Title", r"^Talking Parlova 1\.0$"),
        Row("Tab", say=r"Terms of use", focus=r'"Terms of use"'),
        # Letters typed into the terms change nothing.
        typed("Zq", focus=r'"Terms of use"'),
        r.text("Terms of use", r"^Every user of the Zentra"),
        # Tab leaves the terms instead of typing a tab into them.
        Row("Tab", say=r"Do you agree to the above terms", focus=r'"Do you agree'),
        r.text("Terms of use", r"^Every user of the Zentra"),
        Row("Tab", say=r"Yes push button", focus=r'push button "Yes"'),
    ])


def group_quiz(r):
    r.group = "quiz"
    r.fresh_quiz()
    r.rows([
        r.opening(say=r"Character Animation Previewer frame"),
        r.welcome_whole(),
        r.tree("Character Animation Previewer"),
        r.states("Title", has=["read-only"]),
        typed("X", focus=r'"Title"'),
        r.text("Title", r"^Talking Parlova 1\.0$"),
        r.window("Character Animation Previewer"),
        # The description says what a ticked box does.
        Row("ctrl+b", say=r"not checked", focus=r'"Show Balloon"'),
        Row("space", say=r"checked", quiet=r"not checked", focus=r'"Show Balloon"'),
        lambda: r.result("Show Balloon" in r.focus_text() and "also show in its word balloon" in r.focus_text(),
                         '"Show Balloon" says what ticking it does', r.focus_text()),
        Row("Tab", say=r"Show Answers check box"),
        # Keypad Enter presses a focused picture button, as Return does.
        Row("ctrl+1", say=r"Section \(A\)", focus=r'push button "Section A"'),
        Row("shift+Tab", say=r"Next push button", focus=r'push button "Next"'),
        Row("KP_Enter", say=r"notification", focus=r'push button "Next"'),
        r.states("Question number", has=["read-only"]),
        r.text("Question number", r"^2$"),
    ])


def group_menus(r):
    r.group = "menus"
    r.fresh_quiz()
    r.rows([
        Row("F10", say=r"^File", quiet=NOT_A_WINDOW_CONTROL, focus=r'menu item "File"'),
        Row("Right", quiet=NOT_A_WINDOW_CONTROL, focus=r"menu item"),
        Row("Right", say=r"Review Due Questions", quiet=NOT_A_WINDOW_CONTROL, focus=r"menu item"),
        Row("Right", say=r"Whole Bank", quiet=NOT_A_WINDOW_CONTROL, focus=r'menu item "Whole Bank"'),
        # The check entry says that it is cleared.
        Row("Right", say=r"Stop speaking when I move on.*not checked", quiet=NOT_A_WINDOW_CONTROL,
            focus=r'"Stop speaking when I move on"'),
        Row("Right", say=r"About", quiet=NOT_A_WINDOW_CONTROL, focus=r'menu item "About"'),
        Row("Left", say=r"Stop speaking when I move on", quiet=NOT_A_WINDOW_CONTROL),
        # Ticking it is confirmed, and the focus goes back where it was.
        Row("Return", say=r"Stop speaking when I move on checked", focus=r'text "Title"'),
        Row("F10 Left Left", say=r"Stop speaking when I move on", quiet=r"not checked|" + NOT_A_WINDOW_CONTROL),
        Row("Return", say=r"Stop speaking when I move on not checked", focus=r'text "Title"'),
        Row("F10 Right", quiet=NOT_A_WINDOW_CONTROL, focus=r"menu item"),
        Row("Escape", say=r"Section", focus=r'menu item "Section"'),
        Row("Escape", say=r"Title", focus=r'text "Title"'),
    ])


def group_goto(r):
    r.group = "go-to list"
    r.quiz()
    r.rows([
        Row("ctrl+1", say=r"Section \(A\)"),
        # The list drops down with the focus on its first number.
        Row("ctrl+g", say=r"Select Question # editable combo box", focus=r'list item "1"'),
        Row("Down", say=r"\b2\b"),
        Row("Down", say=r"\b3\b"),
        Row("Return", say=r"notification"),
        r.text("Question number", r"^3$"),
        # The box keeps its name after the pick, and the field in it has one.
        r.named("combo box", "Select Question #"),
        r.named("text", "Select Question #"),
        r.tree("Character Animation Previewer"),
    ])


def group_review(r):
    r.group = "review"
    r.fresh_quiz()
    r.rows([
        Row("F10 Right Right", say=r"Review Due Questions"),
        Row("Right", say=r"Whole Bank"),
        Row("Return", say=r"Review \(\d+ questions?\)"),
        # A grade key before the answer shows is not typed anywhere.
        Row("3", say=r"Show the answer first"),
        r.text("Select Question #", r"^$", role="text"),
        Row("ctrl+Return", say=r"notification"),
        Row("3", say=r"Graded Good"),
        Row("ctrl+Return", say=r"notification"),
        Row("1", say=r"Graded Again"),
        Row("ctrl+Return", say=r"notification"),
        Row("2", say=r"Graded Hard"),
        Row("ctrl+Return", say=r"notification"),
        Row("4", say=r"Graded Easy"),
        r.text("Select Question #", r"^$", role="text"),
    ])


def group_statistics(r):
    r.group = "statistics"
    r.quiz()
    r.rows([
        lambda: setattr(r, "opened", r.s.keys("F10", "Right", "Right", "Down", "Return")),
        r.opening(say=r"Statistics: Zentrademo\.mdb.* frame"),
        r.opening(say=r"graded today \d+, due today \d+, known \d+ of \d+"),
        r.tree("Statistics"),
        Row("Tab", say=r"Grades per day.*List with 30 items"),
        Row("Right", say=r"\d+ \w+: \d+ grades"),
        Row("End", say=r"\d+ \w+: \d+ grades"),
        Row("Tab", say=r"Questions due per day.*List with 30 items"),
        Row("Tab", say=r"Retention by week.*List with \d+ items"),
        Row("Down", say=r"Week of \d+ \w+: (no grades|known|questions being learnt)"),
        Row("Tab", say=r"Questions per section.*List with 4 items"),
        Row("Down", say=r"Section A: \d+ new, \d+ learning, \d+ known"),
        Row("Tab", say=r"Close push button"),
        Row("Escape", say=r"Character Animation Previewer frame"),
        r.window(r"^Statistics", present=False),
        lambda: setattr(r, "opened", r.s.keys("F10", "Right", "Right", "Down", "Return")),
        r.window(r"^Statistics"),
        Row("ctrl+w", say=r"Character Animation Previewer frame"),
        r.window(r"^Statistics", present=False),
    ])


def group_fonts(r):
    r.group = "fonts and colours"
    r.quiz()
    r.rows([
        lambda: setattr(r, "opened", r.s.keys("ctrl+f")),
        r.opening(say=r"V\.1\.0.* frame"),
        r.tree("V.1.0"),
        r.states("Font size", has=["read-only"]),
        r.tab_to(r'"Larger"'),
        Row("space", say=r"FontSize = \d+", focus=r'"Larger"'),
        Row("Tab", say=r"Smaller push button", focus=r'"Smaller"'),
        Row("space", say=r"FontSize = \d+", focus=r'"Smaller"'),
        # Bold and Italic switch: their state is said.
        Row("Tab", say=r"Bold check box not checked", focus=r'"Bold"'),
        Row("space", say=r"checked", quiet=r"not checked", focus=r'"Bold"'),
        r.states("Bold", has=["checked"]),
        Row("Tab", say=r"Italic check box not checked", focus=r'"Italic"'),
        r.tab_to(r'list item "Snow"'),
        Row("Right", say=r"^GhostWhite", focus=r'list item "GhostWhite"'),
        Row("Return", say=r"GhostWhite picked as the background colour", focus=r'list item "GhostWhite"'),
        Row("Down", say=r"[A-Za-z]"),
        Row("space", say=r"picked as the background colour"),
        Row("Escape", say=r"Character Animation Previewer frame"),
        r.window(r"V\.1\.0", present=False),
    ])


def group_wallpaper(r):
    r.group = "wallpaper"
    r.quiz()
    r.rows([
        lambda: setattr(r, "opened", r.s.keys("ctrl+shift+b")),
        r.opening(say=r"Wallpaper settings.* frame", focus=r'push button "Marble"'),
        r.tree("Wallpaper settings"),
        Row("Right", say=r"^Parchment push button", focus=r'"Parchment"'),
        Row("Return", say=r"Parchment chosen as the wallpaper", focus=r'"Parchment"'),
        Row("Down", say=r"push button"),
        Row("space", say=r"chosen as the wallpaper"),
        Row("Escape", say=r"Character Animation Previewer frame"),
        r.window(r"^Wallpaper", present=False),
    ])


def group_shortcuts(r):
    r.group = "keyboard shortcuts"
    r.quiz()
    r.rows([
        lambda: setattr(r, "opened", r.s.keys("F1")),
        r.opening(say=r"Keyboard Shortcuts"),
        r.tree("Keyboard Shortcuts"),
        r.named("table cell", "1, 2, 3, 4", "Keyboard Shortcuts"),
        r.named("table cell", "Esc", "Keyboard Shortcuts"),
        Row("Down", say=r"Quiz window"),
        Row("Escape", say=r"Character Animation Previewer frame"),
        r.window(r"^Keyboard Shortcuts", present=False),
    ])


GROUPS = [("terms", group_terms), ("quiz", group_quiz), ("menus", group_menus), ("goto", group_goto),
          ("review", group_review), ("statistics", group_statistics), ("fonts", group_fonts),
          ("wallpaper", group_wallpaper), ("shortcuts", group_shortcuts)]


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(argv[1])
    workdir = argv[2] if len(argv) > 2 else tempfile.mkdtemp(prefix="parlova-screen-reader-")
    wanted = argv[3:] or [name for name, _ in GROUPS]
    missing = missing_requirements()
    if missing:
        print("Bail out! The screen-reader test needs what is missing here: " + "; ".join(missing))
        return 2
    if not os.access(program, os.X_OK):
        print("Bail out! No program at %s" % program)
        return 2
    began = time.monotonic()
    session = OrcaSession(workdir)
    run = Run(session, program)
    try:
        session.start()
        print("# display %s, logs in %s" % (session.display, session.dir))
        for name, group in GROUPS:
            if name not in wanted:
                continue
            failed = run.failed
            try:
                group(run)
            except SessionError as e:
                run.result(False, "the group ran", str(e))
            if run.failed != failed:
                # A group that failed may leave a window open: the next one
                # starts from a new program.
                session.stop_app()
        session.stop_app()
        run.stderr_clean()
    except SessionError as e:
        print("Bail out! %s" % e)
        return 2
    finally:
        session.stop()
    print("1..%d" % run.n)
    print("# %d of %d failed; %.0f s" % (run.failed, run.n, time.monotonic() - began))
    return 1 if run.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
