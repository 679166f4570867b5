#!/usr/bin/python3
"""Runs the installed Orca (/usr/bin/orca) and writes what it does to the
file named by $ORCA_SPEECH_LOG, one line each, flushed at once:

    SECONDS<TAB>KIND<TAB>TEXT

SECONDS is the wall-clock time with milliseconds. KIND is
  say    Orca speaks TEXT (speech.speak)
  char   Orca speaks one character
  stop   Orca cuts off what is being said; TEXT says why ("key" for a key
         press, "onWindowDeactivated", ...)
  key    Orca has handled a key event: TEXT is "press NAME" or "release NAME"
         (NAME as X names the key: Tab, Return, F10, space, w, ...)
Newlines in TEXT are written as "\\n".

Everything else is stock Orca, with three changes local to this process:
it is named "orca-harness", and the check for another running Orca is
skipped, so this Orca neither stops nor is stopped by a screen reader of
another session on the same machine; and it starts with the laptop keyboard
layout, whose commands leave the keypad to the program (the desktop layout
takes keypad Enter for "where am I"). Arguments go to Orca unchanged.
"""
import os
import runpy
import sys
import time

out = open(os.environ["ORCA_SPEECH_LOG"], "a", buffering=1, encoding="utf-8")


def emit(kind, text):
    text = str(text).replace("\\", "\\\\").replace("\n", "\\n").replace("\t", " ")
    out.write("%.3f\t%s\t%s\n" % (time.time(), kind, text))


sys.argv[0] = "/usr/bin/orca"
launcher = runpy.run_path("/usr/bin/orca", run_name="orca_launcher")

from orca import input_event, settings, speech  # noqa: E402  (the launcher set sys.path)

settings.keyboardLayout = settings.GENERAL_KEYBOARD_LAYOUT_LAPTOP
settings.orcaModifierKeys = settings.LAPTOP_MODIFIER_KEYS

_speak, _char, _stop = speech._speak, speech.speakCharacter, speech.stop


def speak(text, acss, interrupt):
    emit("say", text)
    return _speak(text, acss, interrupt)


def speak_character(character, acss=None):
    if not speech.settings.silenceSpeech:
        emit("char", character)
    return _char(character, acss)


def stop():
    # Orca 43 cuts speech off only here: on every key press and when a
    # window is deactivated.
    caller = sys._getframe(1)
    if caller.f_code.co_name == "presentationInterrupt":
        caller = caller.f_back or caller
    emit("stop", {"_present": "key"}.get(caller.f_code.co_name, caller.f_code.co_name))
    return _stop()


_process = input_event.KeyboardEvent.process


def process(event):
    try:
        return _process(event)
    finally:
        kind = "press" if event.isPressedKey() else "release"
        emit("key", "%s %s" % (kind, event.keyval_name or event.event_string))


speech._speak, speech.speakCharacter, speech.stop = speak, speak_character, stop
input_event.KeyboardEvent.process = process

main = launcher["main"]
main.__globals__["otherOrcas"] = lambda: []
main.__globals__["setProcessName"] = lambda name: launcher["setProcessName"]("orca-harness")
sys.exit(main())
