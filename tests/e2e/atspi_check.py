"""The window as a screen reader reads it over AT-SPI.

atspi_check.py LEAFPRESS TEXT_FILE [TREE_OUT]

Starts the window program with TEXT_FILE chosen, reads its accessibility tree and checks the
roles, names, states and relations of its controls and the preview's text; then converts through
the tree alone (the buttons' actions), listening for the status line's announcements, and closes
the window. With TREE_OUT, the tree as read at the start is written there. Needs a D-Bus session
with the accessibility bus and an X server (atspi_test.sh provides both). Ends with status 1 on a
failed check, listing every one.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

LABELS = {
    "source": "Текстовый файл для конвертации:",
    "dest": "HTML - файл после конвертации:",
    "preview": "Просмотр",
}
STATUS_IDLE = "Жду команды:"
STATUS_CONVERTING = "Процесс конвертации ..."
STATUS_READING = "Чтение HTML-документа ... ЖДИТЕ ..."
DONE_CAPTION = "Готово шеф / Done"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return ok


def pump():
    """Lets the events that came in reach their listeners."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, probe, secs):
    """Polls probe() until it gives something true or secs pass; the value, or None."""
    deadline = time.monotonic() + secs
    while True:
        pump()
        try:
            value = probe()
        except GLib.GError:  # an object that went away meanwhile
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            check(False, "timed out after %d s waiting for %s" % (secs, what))
            return None
        time.sleep(0.05)


def children(node):
    return [c for c in node if c is not None]


def walk(node):
    yield node
    for c in children(node):
        yield from walk(c)


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def role(node):
    return node.getRoleName()


def relation_targets(node, kind):
    out = []
    for r in node.getRelationSet():
        if r.getRelationType() == kind:
            out += [r.getTarget(i) for i in range(r.getNTargets())]
    return out


def same(a, b):
    return a is not None and b is not None and a.path == b.path


def describe(node, depth=0):
    """One line a node, indented by depth: role, name, states, relations, text."""
    rels = []
    for r in node.getRelationSet():
        kind = r.getRelationType().value_nick
        if kind in ("labelled-by", "label-for"):
            rels += ["%s %r" % (kind, r.getTarget(i).name) for i in range(r.getNTargets())]
    line = "%s%s %r [%s]" % ("  " * depth, role(node), node.name, ", ".join(sorted(states(node))))
    if rels:
        line += " " + "; ".join(rels)
    try:
        text = node.queryText()
        head = text.getText(0, min(text.characterCount, 40))
        line += " text(%d): %r" % (text.characterCount, head + ("..." if text.characterCount > 40 else ""))
    except NotImplementedError:
        pass
    return line


def dump(node, depth=0):
    lines = [describe(node, depth)]
    for c in children(node):
        lines += dump(c, depth + 1)
    return lines


def find_app(name):
    for app in children(pyatspi.Registry.getDesktop(0)):
        if app.name == name:
            return app
    return None


def main_window(app):
    for c in children(app):
        if c.name == "|  LEAFPRESS |":
            return c
    return None


def by_name(nodes, name, wanted_role=None):
    found = [n for n in nodes if n.name == name and (wanted_role is None or role(n) == wanted_role)]
    return found[0] if len(found) == 1 else None


def press(node):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == "Press":
            actions.doAction(i)
            return True
    return check(False, "%r has no Press action" % node.name)


def page_text(path):
    # The test's files are in windows-1251; the preview shows a line break as one.
    with open(path, "rb") as f:
        return f.read().decode("cp1251").replace("\r\n", "\n").replace("\r", "\n")


def check_tree(frame, text_file):
    kids = children(frame)
    # Every child is on screen: the helpers that never show are left out, so is a menu bar.
    for k in kids:
        check({"showing", "visible"} <= states(k), "hidden %s %r in the tree" % (role(k), k.name))
    check(not any(role(n) == "menu bar" for n in walk(frame)), "a menu bar in the tree")

    labels = {key: by_name(kids, name, "label") for key, name in LABELS.items()}
    for key, node in labels.items():
        check(node is not None, "no single label %r" % LABELS[key])
    check(by_name(kids, STATUS_IDLE, "label") is not None, "no status line reading %r" % STATUS_IDLE)

    fields = {"source": by_name(kids, LABELS["source"], "text"),
              "dest": by_name(kids, LABELS["dest"], "text"),
              "preview": by_name(kids, LABELS["preview"], "text")}
    for key, field in fields.items():
        if not check(field is not None, "no text named %r" % LABELS[key]) or labels[key] is None:
            continue
        by = relation_targets(field, pyatspi.RELATION_LABELLED_BY)
        check(len(by) == 1 and same(by[0], labels[key]),
              "%r is not labelled by its label (labelled-by: %r)" % (LABELS[key], [b.name for b in by]))
        for_ = relation_targets(labels[key], pyatspi.RELATION_LABEL_FOR)
        check(len(for_) == 1 and same(for_[0], field), "label %r is not the label for its field" % LABELS[key])
    for key in ("source", "dest"):
        if fields[key] is not None:
            check("editable" in states(fields[key]), "field %r is not editable" % LABELS[key])
    if fields["source"] is not None:
        check(fields["source"].queryText().getText(0, -1) == text_file,
              "the text field does not hold %s" % text_file)

    buttons = {b.name for b in kids if role(b) == "push button"}
    for name in ("Свернуть", "Закрыть", "Открыть текстовый файл", "О программе", "Конвертировать",
                 "Выбор файла", "Файл HTML ..."):
        check(name in buttons, "no button named %r (buttons: %r)" % (name, sorted(buttons)))
    for glyph in ("_", "X", "TEXT", "HTML", ""):
        check(glyph not in buttons, "a button named %r" % glyph)
    check(by_name(kids, "Ход конвертации", "progress bar") is not None, "no progress bar named")

    preview = fields["preview"]
    if preview is not None:
        st = states(preview)
        check({"read only", "multi line", "focusable"} <= st and "editable" not in st,
              "preview states: %r" % sorted(st))
        check_preview_text(preview, page_text(text_file), "the text file")


def check_preview_text(preview, expected, what):
    text = preview.queryText()
    got = text.getText(0, -1)
    if not check(got == expected, "the preview does not read as %s: %d characters, %d expected; first "
                 "difference at %d" % (what, len(got), len(expected),
                                       next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                                            min(len(got), len(expected))))):
        return
    check(text.characterCount == len(expected), "the preview's character count is %d" % text.characterCount)
    # A word and a line at an offset, the caret, and a selection made through the interface.
    at = expected.index("reader")
    word, start, end = text.getTextAtOffset(at + 2, pyatspi.TEXT_BOUNDARY_WORD_START)
    check(word.strip(" ,\n") == "reader" and start <= at < end,
          "the word at %d reads %r (%d-%d)" % (at + 2, word, start, end))
    line, start, end = text.getTextAtOffset(at, pyatspi.TEXT_BOUNDARY_LINE_START)
    begin = expected.rfind("\n", 0, at) + 1
    whole = expected[begin:expected.index("\n", at) + 1]
    check((line, start) == (whole, begin), "the line at %d reads %r from %d, not %r from %d"
          % (at, line, start, whole, begin))
    check(0 <= text.caretOffset <= len(expected), "caret at %d" % text.caretOffset)
    if text.getNSelections():
        text.setSelection(0, at, at + 6)
    else:
        text.addSelection(at, at + 6)
    selection = wait_for("the preview's selection", lambda: text.getNSelections() == 1 and text.getSelection(0), 5)
    check(selection is not None and tuple(selection) == (at, at + 6), "selection reads %r" % (selection,))


def main():
    leafpress, text_file = sys.argv[1], sys.argv[2]
    tree_out = sys.argv[3] if len(sys.argv) > 3 else None
    page = os.path.splitext(text_file)[0] + ".htm"

    # Listening before the program starts: its bridge sends only what someone listens to, and
    # asks for the listeners as it starts.
    # Qt's event names the object whose name changed; a screen reader then reads its name.
    renamed = []

    def on_name(event):
        renamed.append(event.source.path)

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([leafpress, text_file], env=env)
    try:
        app = wait_for("the program in the tree", lambda: find_app(os.path.basename(leafpress)), 30)
        frame = app and wait_for("the main window in the tree", lambda: main_window(app), 30)
        if not frame:
            return 1
        check(role(frame) == "frame", "the main window is a %s" % role(frame))
        # The chosen file shows in the preview once it is read.
        preview = wait_for("the preview", lambda: by_name(children(frame), LABELS["preview"], "text"), 10)
        if preview:
            wait_for("the text file in the preview", lambda: preview.queryText().characterCount > 0, 15)
        tree = dump(app)
        if tree_out:
            with open(tree_out, "w", encoding="utf-8") as f:
                f.write("\n".join(tree) + "\n")
        check_tree(frame, text_file)

        # A conversion from the tree: the status line announces each new text, and reads it.
        kids = children(frame)
        status = by_name(kids, STATUS_IDLE, "label")
        convert = by_name(kids, "Конвертировать", "push button")
        if not (status and convert):
            return 1
        del renamed[:]
        if not press(convert):
            return 1
        done = wait_for("the message that the file is converted",
                        lambda: next((c for c in children(app) if c.name == DONE_CAPTION), None), 30)
        if not done:
            return 1
        check(status.name == STATUS_READING, "the status line reads %r under the message" % status.name)
        ok = next((n for n in walk(done) if role(n) == "push button"), None)
        if not (check(ok is not None, "the message has no button") and press(ok)):
            return 1
        wait_for("the status line back to %r" % STATUS_IDLE, lambda: status.name == STATUS_IDLE, 10)
        # Three new texts: converting, reading the page, waiting again.
        if not wait_for("three announcements by the status line", lambda: renamed.count(status.path) >= 3, 10):
            check(False, "the status line announced %d new texts" % renamed.count(status.path))
        check(os.path.exists(page), "no page written at %s" % page)
        if preview and os.path.exists(page):
            check_preview_text(preview, page_text(page), "the page")
        check(by_name(children(frame), "Открыть страницу HTML", "push button") is not None,
              "the large button is not named for the page after the conversion")

        close = by_name(children(frame), "Закрыть", "push button")
        if close and press(close):
            try:
                check(program.wait(20) == 0, "the program ended with status %s" % program.returncode)
            except subprocess.TimeoutExpired:
                check(False, "the program still runs 20 s after 'Закрыть' was pressed")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return 1 if failures else 0


if __name__ == "__main__":
    code = main()
    print("%d failed checks" % len(failures) if failures else "all checks passed", flush=True)
    sys.exit(1 if failures else code)
