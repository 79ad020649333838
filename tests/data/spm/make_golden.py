#!/usr/bin/env python3
"""Writes default_v12.spm: the definition file of a record holding every
default setting, no macro-block lines and version 12.0.

Built from the file form alone (header line, banners, sixteen sections in
their order, one byte per character, CR LF line ends), independently of the
program's writer, so that a test comparing the writer's bytes with this file
catches a fault in either.

Usage: make_golden.py [output path]   (default: default_v12.spm beside this script)
"""
import math
import os
import sys

HEADER = "//This file is Brannovale Post-Processor Macro File"
BLOCK = object()  # marks a macro block (written as its Start and End lines)


def f6(x):
    return "%.6f" % x


# (banner title, key prefix, [(key, value text or BLOCK), ...]) in file order.
SECTIONS = [
    ("INFORMATION SECTION", "INFORMATION", [("Version", "%.3f" % 12.0)]),
    ("GENERAL DEFINITION SECTION", "GENERAL", [
        ("StartReadingChar", "%"), ("StopReadingChar", "%"), ("UseSequencNo", "1"),
        ("PrefixLetter", "N"), ("Increment", "1"), ("SequenceStartNo", "1"),
        ("ShowLeadingZeros", "1"), ("LeadingZerosNumOfDigit", "3"), ("Mode", "0"),
        ("AbsCode", "G90"), ("IncCode", "G91"), ("AbsCenterCode", "G92"), ("Units", "0"),
        ("InchCode", "G20"), ("MetricCode", "G21"), ("ModalGCode", "1"), ("ModalXYZ", "1"),
        ("ModalFeedrate", "1"), ("ModalSpindle", "1"), ("Delimiter", "1"),
        ("UserDefinedDelimiter", ""), ("EndBlockCharacter", ""), ("OutputPlusSign", "0"),
        ("CommentOutput", "0"), ("CommentStartChar", "("), ("CommentEndChar", ")"),
        ("CommentSequenceMode", "0"), ("XRegister", "X"), ("YRegister", "Y"),
        ("ZRegister", "Z"), ("XYZShowLeadingZeros", "1"), ("XYZLeadingZerosNumOfDigit", "1"),
    ]),
    ("MOTION DEFINITION SECTION", "MOTION", [
        ("BlockPrefix", ""), ("LinearMotionCode", "G01"), ("RapidMotionCode", "G00"),
        ("BlockPostfix", ""), ("Order", "0"), ("RapidFormat", "1"),
        ("ScaleFactorX", f6(1.0)), ("ScaleFactorY", f6(1.0)), ("ScaleFactorZ", f6(1.0)),
        ("NumOfDecimalPlaces", "6"), ("LinearBlock", ""), ("ShowMotionTrailingZeros", "0"),
        ("RapidBlock", BLOCK), ("OutputCutMacroBeforePlunge", "0"),
    ]),
    ("CIRCLE DEFINITION SECTION", "CIRCLE", [
        ("ClockwiseArcCode", "G02"), ("CClockwiseArcCode", "G03"), ("XYPlaneCode", "G17"),
        ("YZPlaneCode", "G19"), ("ZXPlaneCode", "G18"), ("BlockXY", BLOCK), ("BlockZX", BLOCK),
        ("BlockYZ", BLOCK), ("ArcCenterCoordinate", "0"), ("Modal", "0"), ("Format", "0"),
        ("SignedRadius", "0"), ("SwitchPlanes", "0"), ("LimitArcs", "0"),
        ("LimitAngle", f6(180.0)), ("IRegister", "I"), ("JRegister", "J"), ("KRegister", "K"),
        ("RRegister", "R"),
    ]),
    ("HELIXSPIRAL DEFINITION SECTION", "HELIXSPIRAL", [
        ("ClockwiseArcCodeHelix", ""), ("CClockwiseArcCodeHelix", ""),
        ("ClockwiseArcCodeSpiral", ""), ("CClockwiseArcCodeSpiral", ""),
        ("BlockXYHelix", BLOCK), ("BlockZXHelix", BLOCK), ("BlockYZHelix", BLOCK),
        ("BlockXYSpiral", BLOCK), ("BlockZXSpiral", BLOCK), ("BlockYZSpiral", BLOCK),
    ]),
    ("4AXIS MOTION DEFINITION SECTION", "GENERALMOTION", [
        ("ClockwiseRotation", "-"), ("CClockwiseRotation", ""), ("Aaxis", "A"), ("Baxis", "B"),
        ("Caxis", "C"), ("ScaleFactor", "%.12f" % (180.0 / math.pi)), ("ShowTrailingZeros", "1"),
        ("NumOfDecimalPlaces", "1"), ("RestrictToPositiveAngles", "0"),
        ("IgnoreRotationDirMacro", "1"), ("LinearBlock", BLOCK), ("RapidBlock", BLOCK),
    ]),
    ("SETUP MOTION DEFINITION SECTION", "SETUP", [("Setup0Block", BLOCK), ("Setup1Block", BLOCK)]),
    ("SPINDLE DEFINITION SECTION", "SPINDLE", [
        ("BlockPrefix", ""), ("Code", "S"), ("BlockPostfix", ""), ("ClockwiseRotationCode", "M03"),
        ("CClockwiseRotationCode", "M04"), ("OffCode", "M05"), ("HighValue", f6(10000.0)),
        ("LowValue", f6(100.0)), ("ScaleFactor", f6(1.0)), ("NumOfDecimalPlaces", "2"),
        ("Block", "S[SPINDLE_SPD][SPINDLE_ARC]"), ("ShowSpindleTrailingZeros", "0"),
        ("ConstantSurfaceSpeed", ""), ("ConstantRotationSpeed", ""),
    ]),
    ("FEEDRATE DEFINITION SECTION", "FEEDRATE", [
        ("BlockPrefix", ""), ("Code", "F"), ("BlockPostfix", ""), ("HighValue", f6(10000.0)),
        ("LowValue", f6(100.0)), ("ScaleFactor", f6(1.0)), ("NumOfDecimalPlaces", "2"),
        ("Block", "F[FEEDRATE]"), ("OutputPlace", "1"), ("ShowTrailingZeros", "0"),
        ("FeedScaleFactor", f6(1.0)), ("FeedShowTrailingZeros", "0"),
        ("FeedNumOfDecimalPlaces", "2"), ("ZScaleFactor", f6(1.0)), ("UnitsPerRevolution", ""),
        ("UnitsPerMinute", ""), ("DoInverseTimeFeedRates", "0"), ("InverseTimeFeedRateOn", ""),
        ("InverseTimeFeedRateOff", ""),
    ]),
    ("MISCELLANEOUS DEFINITION SECTION", "MISCELLANEOUS", [
        ("CoolantOff", "M09"), ("CoolantOn", "M51"), ("CoolantMist", "M07"),
        ("CoolantFlood", "M08"), ("CoolantThru", "M50"), ("CoolantTap", "M51"),
        ("CompensationOff", "G40"), ("CompensationLeft", "G41"), ("CompensationRight", "G42"),
        ("CompensationLength", "G43"), ("WorkOffset", "G"),
    ]),
    ("STARTUP DEFINITION SECTION", "STARTUP", [("ProgramCode", BLOCK)]),
    ("TOOLCHANGE DEFINITION SECTION", "TOOLCHANGE", [
        ("AdjustRegister", "H"), ("FirstMacro", BLOCK), ("Macro", BLOCK), ("CutComLeft", BLOCK),
        ("CutComRight", BLOCK), ("CutComOff", BLOCK), ("Use2DigitFormat", "0"),
        ("OutputToolListAsComments", "0"),
    ]),
    ("CYCLES DEFINITION SECTION", "CYCLES",
     [(k, v) for k, v in [
         ("DrillDwell", "G82"), ("DrillNoDwell", "G81"), ("Deep", "G83"), ("BreakChip", "G83"),
         ("CounterSink", "G82"), ("TapClockwise", "G84"), ("TapCClockwise", "G84"),
         ("PeckTapClockwise", "G84"), ("PeckTapCClockwise", "G84"), ("BoreDragDwell", "G89"),
         ("BoreDragNoDwell", "G85"), ("BoreNoDragDwellOrient", "G76"),
         ("BoreNoDragDwellNoOrient", "G86"), ("BoreNoDragNoDwellOrient", "G76"),
         ("BoreNoDragNoDwellNoOrient", "G86"), ("BoreManualDwell", "G87"),
         ("BoreManualNoDwell", "G87"), ("BoreReverseDwell", "G86"), ("BoreReverseNoDwell", "G86"),
         ("CycleOff", "G80"), ("RigidTapClockwise", "T00"), ("RigidTapCClockwise", "T01"),
     ]]
     + [(k, "") for k in [
         "UDDrill01", "UDDrill02", "UDDrill03", "UDDrill04", "UDTap01", "UDTap02", "UDTap03",
         "UDTap04", "UDBore01", "UDBore02", "UDRBore01", "UDRBore02", "TurnCycleThreadAutomatic",
         "TurnCycleThreadBoxCycle", "TurnCycleThreadSingleBlock", "MachineControlCycle1",
         "MachineControlCycle2", "MachineControlCycle3", "MachineControlCycle4",
     ]]
     + [("ScaleFactor", f6(1.0)), ("ScaleFactorThreadFirstDepth", f6(10000.0)), ("Optimize", "0")]
     + [("FeedrateRegister", "F"), ("IncRegister", "Q"), ("DwellRegister", "P"),
        ("ClearRegister", "R"), ("OrientRegister", "Q")]
     + [(k, BLOCK) for k in [
         "DrillDwellCode", "DrillNoDwellCode", "DeepCode", "BreakChipCode", "TapCWCode",
         "CounterSinkCode", "TapCCWode", "PeckTapCWCode", "PeckTapCCWCode", "BoreDragDwellCode",
         "BoreDragNoDwellCode", "BoreNoDragDOCode", "BoreNoDragDNOCode", "BoreNoDragNDOCode",
         "BoreNoDragNDNOCode", "BoreManualDwellCode", "BoreManualNoDwellCode",
         "BoreReverseDwellCode", "BoreReverseNoDwellCode", "RigidTapClockwiseCode",
         "RigidTapCClockwiseCode", "UDDrill01Code", "UDDrill02Code", "UDDrill03Code",
         "UDDrill04Code", "UDTap01Code", "UDTap02Code", "UDTap03Code", "UDTap04Code",
         "UDBore01Code", "UDBore02Code", "UDRBore01Code", "UDRBore02Code",
         "TurnCycleThreadAutomaticCode", "TurnCycleThreadBoxCycleCode",
         "TurnCycleThreadSingleBlockCode", "MachControlCycle1Code", "MachControlCycle2Code",
         "MachControlCycle3Code", "MachControlCycle4Code", "CycleOffCode",
     ]]
     + [("OptCycleCoordBlk", ""), ("NumOfDecimalPlacesForDwell", "0"),
        ("NumOfDecimalPlacesForThreadFirstDepth", "0")]),
    ("END DEFINITION SECTION", "END", [("ProgramCode", BLOCK)]),
    ("CUT MOTION STARTUP DEFINITION SECTION", "CUTMOTIONSTARTUP", [("CutMotionCode", BLOCK)]),
    ("CUT MOTION END DEFINITION SECTION", "CUTMOTIONEND", [("CutMotionCode", BLOCK)]),
]


def banner(title, fill):
    return ["//" + fill * 254, "// " + title, "//" + fill * 254]


def lines():
    out = [HEADER] + banner("Created by Post-Processor Generator", "*") + ["", ""]
    for title, prefix, keys in SECTIONS:
        out += banner(title, "-")
        for key, value in keys:
            if value is BLOCK:
                out += ["%s_%sStart" % (prefix, key), "%s_%sEnd" % (prefix, key)]
            else:
                out.append("%s_%s = %s" % (prefix, key, value))
        out += ["", ""]
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "default_v12.spm")
    data = "".join(line + "\r\n" for line in lines()).encode("latin-1")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
