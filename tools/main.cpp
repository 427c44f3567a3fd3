// irproc: the command-line program of libirproc.
//   irproc demo     simulate a faulty detector, run the default chain, report
//   irproc process  run a chain of stages on recorded footage
//   irproc gallery  one frame through every display stage, side by side
//   irproc calibrate  flat-field maps from a recording of a uniform scene
//   irproc stages   list the stages, their exports and parameters
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <iostream>

#include "commands.h"
#include "palettes.h"
#include "stop_cleanup.h"
#include "usage_error.h"

// Binds the options of each subcommand to a struct, parses the command line into them and runs the
// one command chosen. The exit status is BadInputStatus for a command line or input that is
// rejected, 1 for other standard exceptions, and otherwise what the command returns.
int main(int argc, char** argv) {
    using namespace irproc_cli;
    CLI::App app{"irproc: infrared video processing with libirproc"};
    // Exactly one subcommand must be given; none at all is a parse error and ends below with
    // BadInputStatus.
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionText(), "print the versions of the program and the library, then exit");

    // CLI11 keeps references to these fields and writes to them during parse, so the struct must
    // live at least until then. Its initial values are the defaults, and capture_default_str
    // copies them into the help text at the moment it is called.
    DemoOptions demo;
    CLI::App* demoCommand = app.add_subcommand(
        "demo", "simulate a detector with known faults, run the default chain on its video and report what is left");
    demoCommand->add_option("--out", demo.out, "output directory")->capture_default_str();
    demoCommand->add_option("--size", demo.size, "frame size WxH")->capture_default_str();
    demoCommand->add_option("--frames", demo.frames, "number of frames")->capture_default_str();
    demoCommand->add_option("--seed", demo.seed, "seed of the simulation")->capture_default_str();
    demoCommand->add_option("--chain", demo.chain, std::string("chain of stages (default ") + DemoChain + ")");
    // The check turns down a value such as 12 while parsing, so RunDemo gets no other depth than
    // 14 or 16 from this option.
    demoCommand->add_option("--depth", demo.depth, "sample depth of the simulated detector: 14 or 16 bits")
        ->check(CLI::IsMember({14, 16}))
        ->capture_default_str();

    ProcessOptions process;
    CLI::App* processCommand = app.add_subcommand("process", "run a chain of stages on recorded footage");
    processCommand->add_option("input", process.input,
                               "raw little-endian Y16 file, 16-bit PNG or PGM, a directory of them, or - for stdin")
        ->required();
    processCommand->add_option("--size", process.size, "frame size WxH (needed for raw input)");
    processCommand->add_option("--chain", process.chain,
                               std::string("stages, e.g. badpixel(diff=80),tnr(sigma=20),agc (default ") +
                                   ProcessChain + "; 'none' copies)");
    processCommand->add_option("--depth", process.depth,
                               "sample depth of the input, 14 or 16 bits: sets every depth-dependent parameter")
        ->check(CLI::IsMember({14, 16}))
        ->capture_default_str();
    processCommand->add_option("--out", process.out,
                               "directory of PNG frames, a .y16/.y8 raw file, or - for raw frames on stdout")
        ->required();
    processCommand->add_flag("--signed", process.signedInput,
                             "the input holds signed 16-bit samples: move them to unsigned first (stage prep)");

    GalleryOptions gallery;
    CLI::App* galleryCommand = app.add_subcommand(
        "gallery", "one frame through every display mapping of this build, labelled tiles side by side in one PNG");
    galleryCommand->add_option("input", gallery.input, "raw little-endian Y16 file, 16-bit PNG or PGM, a directory of them, or - for stdin")
        ->required();
    galleryCommand->add_option("--size", gallery.size, "frame size WxH (needed for raw input)");
    // Only the number is parsed here. RunGallery checks the range and throws UsageError for 0,
    // which ends in the same status as a parse error.
    galleryCommand->add_option("--frame", gallery.frame, "which frame of the input, from 1")->capture_default_str();
    galleryCommand->add_option("--out", gallery.out, "the gallery PNG file")->required();

    // Added after the gallery's options but still part of process: the subcommand pointer decides
    // where an option belongs, not its place in this function.
    processCommand->add_option("--calibration", process.calibration,
                               "directory of flat-field maps from 'irproc calibrate': ffc runs first (and, in the "
                               "default chain, shading with its template)");
    demoCommand->add_option("--calibration", demo.calibration,
                            "directory of flat-field maps to use instead of the simulated calibration");

    processCommand->add_option("--palette", process.palette,
                               "false colour for a display chain: grey, invgrey, iron, rainbow, arctic, lava (RGB PNG "
                               "frames, .rgb raw files or RGB24 on stdout)");
    demoCommand->add_option("--palette", demo.palette,
                            "write the output frames in this false-colour palette (compare.png shows one coloured frame "
                            "in it, iron by default)");

    // Stays empty unless --out is given, and is handed to PrintPalettes either way.
    std::string palettesOut;
    CLI::App* palettesCommand =
        app.add_subcommand("palettes", "list the false-colour palettes (as colour strips on a terminal)");
    palettesCommand->add_option("--out", palettesOut, "also write the strips as an RGB PNG");

    CalibrateOptions calibrate;
    CLI::App* calibrateCommand = app.add_subcommand(
        "calibrate", "make the flat-field maps (offset, shading template, gain) from a recording of a uniform scene");
    calibrateCommand->add_option("input", calibrate.input,
                                 "the flat-field recording (shutter closed): raw Y16, PNG/PGM frames, a directory, or -")
        ->required();
    calibrateCommand->add_option("--size", calibrate.size, "frame size WxH (needed for raw input)");
    calibrateCommand->add_option("--warm", calibrate.warm,
                                 "a second flat-field recording at a higher temperature: also writes the gain map");
    calibrateCommand->add_option("--out", calibrate.out, "directory for offset.png, shading.png and gain.png")
        ->required();

    CLI::App* stagesCommand = app.add_subcommand("stages", "list the stages, the exports they wrap and their parameters");
    bool stagesMarkdown = false;
    stagesCommand->add_flag("--markdown", stagesMarkdown,
                            "one table row per stage (the README's stage table is this output)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help, version or error text and returns 0 for the first two, which
        // arrive as exceptions as well. The library's own error codes are folded into
        // BadInputStatus, so a calling script sees one status for bad input.
        const int status = app.exit(e);
        return status == 0 ? 0 : BadInputStatus;
    }

    // Can only be read after parse. It tells a chain the user typed from the default one, which
    // the string alone cannot do when both are the same.
    demo.chainGiven = demoCommand->count("--chain") > 0;
    process.chainGiven = processCommand->count("--chain") > 0;
    // Installed once the command line is accepted and before a command starts, so help and parse
    // errors end without it.
    InstallStopCleanup();
    try {
        // A CLI::App converts to true when it was parsed as a subcommand. Since exactly one is
        // required, the order of these tests does not matter.
        if (*demoCommand) return RunDemo(demo);
        if (*processCommand) return RunProcess(process);
        if (*galleryCommand) return RunGallery(gallery);
        if (*calibrateCommand) return RunCalibrate(calibrate);
        if (*palettesCommand) return PrintPalettes(palettesOut);
        if (*stagesCommand) return stagesMarkdown ? PrintStageTable() : PrintStages();
    } catch (const UsageError& e) {
        // Pushes out what the command has already printed, so that it comes before the message
        // when both streams go to the same terminal.
        std::cout.flush();
        std::cerr << "irproc: " << e.what() << "\n";
        return BadInputStatus;
    } catch (const std::exception& e) {
        // Reached by exceptions the handler above did not take; they count as a failure of the
        // program and not of its input, hence the different status.
        std::cerr << "irproc: internal error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
