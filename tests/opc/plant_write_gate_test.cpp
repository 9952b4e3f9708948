// The plant write gate: checked before the first write, whole or rolled back, read back
// and logged; against the simulated plant server and a recording fake.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "data/Clock.h"
#include "data/NumberFormat.h"
#include "experiment/FakePlant.h"
#include "opc/LocalOpcClient.h"
#include "opc/PlantWriteGate.h"
#include "opc/SimulatedPlantServer.h"

namespace id = SimulatedPlantItems;

namespace {

std::string TempLog(const char* name) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("vortuner-" + std::to_string(::getpid()) + "-" + name + ".log");
  std::filesystem::remove(path);
  return path.string();
}

// A simulated plant server whose MV the test can make read-only.
struct SimulatedPlantLink {
  ManualClock clock;
  SimulatedPlantServer* server = nullptr;
  std::unique_ptr<OpcClient> opc =
      CreateLocalOpcClient(clock, {{SimulatedPlantServerName, [this] {
                                      auto s = std::make_unique<SimulatedPlantServer>(clock);
                                      server = s.get();
                                      return s;
                                    }}});
  OpcGroup& group = opc->AddGroup("G");
  SimulatedPlantLink() { opc->Connect(SimulatedPlantServerName, ""); }
  OpcItemPtr Item(const char* itemId) { return group.AddItem(itemId); }
};

}  // namespace

TEST(OpcValueFit, ATypeTakesOnlyWhatItHoldsExactly) {
  EXPECT_EQ(FitOfValue(OpcDataType::Int32, 2.5), OpcValueFit::Fraction);
  EXPECT_EQ(FitOfValue(OpcDataType::Int32, -2147483648.0), OpcValueFit::Fits);
  EXPECT_EQ(FitOfValue(OpcDataType::Int32, 2147483648.0), OpcValueFit::OutOfRange);
  EXPECT_EQ(FitOfValue(OpcDataType::UInt16, -1), OpcValueFit::OutOfRange);
  EXPECT_EQ(FitOfValue(OpcDataType::Byte, 255), OpcValueFit::Fits);
  EXPECT_EQ(FitOfValue(OpcDataType::UInt64, 18446744073709551616.0), OpcValueFit::OutOfRange);
  EXPECT_EQ(FitOfValue(OpcDataType::Boolean, 2), OpcValueFit::NotBoolean);
  EXPECT_EQ(FitOfValue(OpcDataType::Boolean, 1), OpcValueFit::Fits);
  EXPECT_EQ(FitOfValue(OpcDataType::Float, 1e39), OpcValueFit::OutOfRange);
  EXPECT_EQ(FitOfValue(OpcDataType::Float, 0.1), OpcValueFit::Fits);
  EXPECT_EQ(FitOfValue(OpcDataType::Double, NAN), OpcValueFit::NotFinite);
  EXPECT_EQ(FitOfValue(OpcDataType::Unknown, 2.5), OpcValueFit::Fits);
  EXPECT_EQ(FitOfValue(OpcDataType::NotNumeric, 1), OpcValueFit::NotNumeric);
}

TEST(PlantWriteGate, AReadOnlyItemOrAValueItsTypeCannotHoldStopsTheWholeSetBeforeTheFirstWrite) {
  SimulatedPlantLink plant;
  ASSERT_TRUE(plant.server->SetWritable(id::MV, false));
  const OpcItemPtr ra = plant.Item(id::RA), mv = plant.Item(id::MV);
  const double raBefore = ra->Value(), mvBefore = mv->Value();
  const std::string log = TempLog("readonly");
  PlantWriteLog writeLog(log);
  PlantWriteContext context{PlantWriteSource::Experiment, SimulatedPlantServerName, &writeLog,
                            plant.opc.get()};

  PlantWriteResult r = WritePlantSet({{ra, 0, "R/A"}, {mv, 40, "MV"}}, context, ',');
  EXPECT_EQ(r.Outcome, PlantWriteOutcome::NotWritten);
  EXPECT_EQ(r.Text, "Točka »Plant.MV« (MV) je samo za branje.");
  EXPECT_EQ(mv->Access(), OpcAccess::ReadOnly);
  EXPECT_THROW(mv->Write(40), OpcError);  // the server itself refuses it too

  r = WritePlantSet({{ra, 2.5, "R/A"}}, context, ',');
  EXPECT_EQ(r.Text,
            "Točka »Controller.RA« (R/A) je tipa Int32 in ne more hraniti vrednosti "
            "2,5 (ni celo število).");
  EXPECT_EQ(CheckPlantWrites({{plant.Item(id::Manual), 2, "ročno"}}, context, ','),
            "Točka »Controller.Manual« (ročno) je tipa Boolean in sprejme le 0 ali 1, ne 2.");
  EXPECT_EQ(CheckPlantWrites({{plant.Item("Plant.Valve"), 1, "MV"}}, context, ','),
            "Točka »Plant.Valve« (MV) ne obstaja na strežniku.");
  EXPECT_EQ(CheckPlantWrites({{plant.Item(id::P), INFINITY, "P"}}, context, ','),
            "Točka »Controller.P« (P) ne more sprejeti vrednosti, ki ni končno število.");

  PlantWriteContext simulated = context;
  simulated.Simulated = true;
  EXPECT_EQ(WritePlantSet({{ra, 0, "R/A"}}, simulated, ',').Text,
            "Simulacija v teku: v obrat se nič ne piše.");
  plant.clock.AdvanceMs(5000);
  EXPECT_EQ(ra->Value(), raBefore);  // read back through the server: nothing changed
  EXPECT_EQ(mv->Value(), mvBefore);
  // A refused set writes nothing, and the log keeps each refusal: the item, value and why.
  const std::vector<std::string> lines = writeLog.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("\tPlant.MV\t\t40\teksperiment\tzavrnjeno pred zapisom: je samo za "
                          "branje"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[2].find("\tController.RA\t\t0\teksperiment\tzavrnjeno pred zapisom: "
                          "simulacija v teku"),
            std::string::npos)
      << lines[2];

  plant.opc->Disconnect();
  EXPECT_EQ(CheckPlantWrites({{ra, 0, "R/A"}}, context, ','),
            "Povezava s strežnikom ni vzpostavljena: v obrat se nič ne piše.");
  std::filesystem::remove(log);
}

TEST(PlantWriteGate, ARefusalAtAnyPositionGivesTheItemsWrittenBeforeTheirOldValuesBack) {
  for (int refused = 0; refused < 3; ++refused) {
    FakePlant plant;
    plant.connected = true;
    std::vector<std::shared_ptr<FakePlant::Item>> items = {plant.NewItem("P"), plant.NewItem("I"),
                                                           plant.NewItem("D")};
    for (int k = 0; k < 3; ++k) items[k]->value = 10 + k;
    items[refused]->reject = true;
    const std::string log = TempLog("rollback");
    PlantWriteLog writeLog(log);
    const PlantWriteResult r = WritePlantSet(
        {{items[0], 1.5, "P"}, {items[1], 2.5, "I"}, {items[2], 3.5, "D"}},
        {PlantWriteSource::ControllerLoad, "opc.tcp://op:geslo@plant:4840", &writeLog, &plant},
        '.');
    SCOPED_TRACE(refused);
    EXPECT_EQ(r.Outcome, PlantWriteOutcome::RolledBack);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(items[k]->value, 10 + k);
    EXPECT_EQ(r.ReadBack, (std::vector<double>{10, 11, 12}));
    // Written items, then the refusal, then the old values back, last first.
    std::vector<std::string> expected;
    for (int k = 0; k < refused; ++k) expected.push_back(std::to_string(k) + " zapisano");
    expected.push_back(std::to_string(refused) +
                       " zavrnjeno: Cannot write Items: " + items[refused]->ItemId());
    for (int k = refused; k-- > 0;)
      expected.push_back(std::to_string(k) + " povrnjeno po zavrnitvi");
    const std::vector<std::string> lines = writeLog.Lines();
    ASSERT_EQ(lines.size(), expected.size());
    const char* const names[] = {"P", "I", "D"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int k = expected[i][0] - '0';
      const std::string outcome = expected[i].substr(2);
      const bool restoring = outcome.rfind("povrnjeno", 0) == 0;
      const std::string previous = restoring ? FormatGeneral(1.5 + k, 17) : std::to_string(10 + k);
      const std::string value = restoring ? std::to_string(10 + k) : FormatGeneral(1.5 + k, 17);
      EXPECT_EQ(lines[i].substr(lines[i].find('\t')),
                "\topc.tcp://plant:4840\t" + std::string(names[k]) + "\t" + previous + "\t" +
                    value + "\tnalaganje regulatorja\t" + outcome);
    }
    EXPECT_EQ(r.Text, "Točka »" + std::string(names[refused]) + "« (" + names[refused] +
                          ") je zapis zavrnila (Cannot write Items: " + names[refused] + "). " +
                          (refused == 0 ? "Nič ni bilo zapisano."
                                        : "Že zapisane točke imajo spet prejšnje vrednosti.") +
                          " Zdaj: »P« = 10, »I« = 11, »D« = 12.");
    std::filesystem::remove(log);
  }
}

TEST(PlantWriteLog, KeepsEveryWriteOnItsOwnLineAndNoPassword) {
  EXPECT_EQ(ServerNameForLog("opc.tcp://user:secret@10.0.0.5:4840/path@x"),
            "opc.tcp://10.0.0.5:4840/path@x");
  EXPECT_EQ(ServerNameForLog(SimulatedPlantServerName), SimulatedPlantServerName);
  SimulatedPlantLink plant;
  const std::string log = TempLog("experiment");
  PlantWriteLog writeLog(log);
  const PlantWriteContext context{PlantWriteSource::Experiment, SimulatedPlantServerName, &writeLog,
                                  plant.opc.get()};
  const OpcItemPtr mv = plant.Item(id::MV);
  WritePlantValue({mv, 12.5, "MV"}, context);
  EXPECT_THROW(WritePlantValue({plant.Item(id::RA), 0.5, "R/A"}, context), OpcError);
  const std::vector<std::string> lines = writeLog.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\tVorTuner.SimulatedPlant.1\tPlant.MV\t10\t12.5\teksperiment\tzapisano"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("\tController.RA\t\t0.5\teksperiment\tzavrnjeno: je tipa Int32"),
            std::string::npos)
      << lines[1];
  EXPECT_EQ(mv->Value(), 12.5);
  std::filesystem::remove(log);
}

TEST(PlantWriteGate, ALinkLostDuringAWriteSaysWhichItemsWereWrittenWhichNotAndWhichAreUnknown) {
  FakePlant plant;
  plant.connected = true;
  const auto p = plant.NewItem("P"), i = plant.NewItem("I"), d = plant.NewItem("D");
  p->value = 7.77, i->value = 77.7, d->value = 0.777;
  i->losesLink = true;
  const std::string log = TempLog("lost");
  PlantWriteLog writeLog(log);
  const PlantWriteResult r =
      WritePlantSet({{p, 3.833, "P člen"}, {i, 40, "I člen"}, {d, 0, "D člen"}},
                    {PlantWriteSource::ControllerLoad, "opc.tcp://b:4840", &writeLog, &plant}, ',');
  EXPECT_EQ(r.Outcome, PlantWriteOutcome::Unknown);
  EXPECT_EQ(r.Fates, (std::vector{PlantWriteFate::Written, PlantWriteFate::Unknown,
                                  PlantWriteFate::NotWritten}));
  EXPECT_EQ(r.Text,
            "Povezava s strežnikom je bila prekinjena med zapisom v točko »I« (Cannot write Items: "
            "I (the write may have reached the server)). Zapisano: »P« (P člen). Ni zapisano: »D« "
            "(D člen). Ni znano, ali je zapisano: »I« (I člen). Kaj točke hranijo, bo prebrano ob "
            "ponovni povezavi s strežnikom.");
  EXPECT_EQ(p->value, 3.833);  // nothing could be restored without the link
  const std::vector<std::string> lines = writeLog.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("\tI\t77.700000000000003\t40\tnalaganje regulatorja\tizid ni znan "
                          "(povezava izgubljena): Cannot write Items: I"),
            std::string::npos)
      << lines[1];
  std::filesystem::remove(log);
}

TEST(PlantWriteLog, ARefusalOfTheCheckIsLoggedAndAFloatAsTheFloatItHolds) {
  FakePlant plant;
  plant.connected = true;
  const auto p = plant.NewItem("P"), ra = plant.NewItem("RA");
  p->type = OpcDataType::Float;
  ra->type = OpcDataType::Int32;
  const std::string log = TempLog("refusal");
  PlantWriteLog writeLog(log);
  const PlantWriteContext context{PlantWriteSource::ControllerLoad, "opc.tcp://a:4840", &writeLog,
                                  &plant};
  EXPECT_EQ(WritePlantSet({{p, 3.329, "P"}, {ra, 2.5, "R/A"}}, context, '.').Outcome,
            PlantWriteOutcome::NotWritten);
  EXPECT_TRUE(plant.writes.empty());
  EXPECT_EQ(WritePlantSet({{p, 3.329, "P"}}, context, '.').Outcome, PlantWriteOutcome::Written);
  const std::vector<std::string> lines = writeLog.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("\tRA\t\t2.5\tnalaganje regulatorja\tzavrnjeno pred zapisom: je tipa "
                          "Int32 in ne more hraniti vrednosti 2.5 (ni celo število)"),
            std::string::npos)
      << lines[0];
  // The plant holds 3.3289999961853027: the float value, in the digits that name it.
  EXPECT_NE(lines[1].find("\tP\t0\t3.329\tnalaganje regulatorja\tzapisano"), std::string::npos)
      << lines[1];
  EXPECT_EQ(ValueForLog(3.3289999961853027, OpcDataType::Float), "3.329");
  EXPECT_EQ(ValueForLog(0.1, OpcDataType::Double), "0.10000000000000001");
  EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove(log);
}
