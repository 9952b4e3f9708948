// The log of every write the program makes to a plant: one append-only text file in the
// user's data folder, one line a write (time, server, item, previous value, new value,
// what asked for it, outcome). Lines are only ever added; the file is never rewritten.
#pragma once

#include <string>
#include <vector>

#include "opc/OpcClient.h"

// What asked for a write.
enum class PlantWriteSource { Experiment, ControllerLoad, Undo, CommandLine };
// "eksperiment", "nalaganje regulatorja", "povrnitev", "ukazna vrstica".
const char* PlantWriteSourceName(PlantWriteSource source);

struct PlantWriteLogEntry {
  std::string Time;    // local time "2026-12-08 09:14:03.125"; empty: now
  std::string Server;  // the server's name or endpoint URL (any user part is left out)
  std::string Item;
  std::string Previous;  // the value read before ("" when none was read)
  std::string Value;     // the value written
  PlantWriteSource Source = PlantWriteSource::ControllerLoad;
  std::string Outcome;  // "zapisano", "zavrnjeno: <why>", ...
};

// The file's first line, written when the file is created.
extern const char* const PlantWriteLogHeader;

// A server name as the log keeps it: a URL's user part ("opc.tcp://user:secret@host")
// left out, so that no password ever reaches the file.
std::string ServerNameForLog(const std::string& server);
// The log's file in the user's data folder, the one the window keeps too
// ($XDG_DATA_HOME or ~/.local/share, then "Vor Tuner/plant-writes.log").
std::string DefaultPlantWriteLogPath();
// A value as the log keeps it: every digit needed to read back the same double.
std::string ValueForLog(double value);
// A value as an item of that type holds it: a Float's single-precision value in the
// fewest digits that read back the same float, an integer type's whole number, any
// other type as above.
std::string ValueForLog(double value, OpcDataType type);

class PlantWriteLog {
 public:
  explicit PlantWriteLog(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }
  // Appends one line (UTF-8, CR LF), creating the folder and the file with its header
  // when missing; the file is the user's alone (0600). Throws FileError naming the file
  // when it cannot be written.
  void Append(const PlantWriteLogEntry& entry) const;
  // The lines after the header (for tests and the OPC tab); none when there is no file.
  std::vector<std::string> Lines() const;

 private:
  std::string path_;
};
