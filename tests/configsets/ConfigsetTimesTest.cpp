// A set's times follow the time unit of the model it belongs to: a set
// copied or moved into a model that counts time in another unit keeps the
// span of StartTime, StopTime and the ODE options' TSpan, MaxStep and
// InitialStep, with a warning; a change of the model's time unit warns that
// every set keeps its numbers.  The expected values are the set's own
// numbers times seconds per unit, written out by hand (a minute is 60 s).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <hb/hb_test.hpp>

#include "ConfigsetFixture.hpp"

namespace {

double secondsIn(const std::string& unit) {
  if (unit == "second") return 1.0;
  if (unit == "minute") return 60.0;
  if (unit == "hour") return 3600.0;
  ADD_FAILURE() << "no hand-written length for " << unit;
  return 0.0;
}

// The times a test gives a set, in the unit of its model.
struct Times {
  double start;
  double stop;
  std::vector<double> span;
  double maxStep;
  double initialStep;
};

const Times kGiven{2.0, 100.0, {0.0, 25.0, 100.0}, 5.0, 0.5};

class ConfigsetTimesTest : public ConfigsetTest {
 protected:
  // A model counting time in unit, set through its default set.
  OBInterface* modelIn(const char* name, const char* unit) {
    OBInterface* m = model(name);
    host().set(defaultSet(m), "TimeUnits", host().str(unit));
    return m;
  }

  void give(OBInterface* set, const Times& t) {
    // StartTime is set by the host's own paths (a restore), not the user's.
    host().set(set, "StartTime", host().num(t.start), true);
    host().set(set, "StopTime", host().num(t.stop));
    OBInterface* ode = optionsOf(set, "ODESolverOptions");
    host().set(ode, "TSpan", host().nums({t.span[0], t.span[1], t.span[2]}));
    host().set(ode, "MaxStep", host().num(t.maxStep));
    host().set(ode, "InitialStep", host().num(t.initialStep));
  }

  Times timesOf(OBInterface* set) {
    OBInterface* ode = optionsOf(set, "ODESolverOptions");
    const qxArray* span = host().get(ode, "TSpan");
    std::vector<double> values(qxGetPr(span), qxGetPr(span) + qxGetNumberOfElements(span));
    return {number(set, "StartTime"), number(set, "StopTime"), values, number(ode, "MaxStep"),
            number(ode, "InitialStep")};
  }

  static std::vector<std::string> warningsOf(const char* id) {
    std::vector<std::string> texts;
    for (const hbRecordedWarning& w : hbTestWarnings()) {
      if (w.id == id) texts.push_back(w.text);
    }
    return texts;
  }
};

// Each time, scaled: the expected value in the new unit.
void expectTimes(const Times& actual, const Times& expected) {
  EXPECT_DOUBLE_EQ(actual.start, expected.start);
  EXPECT_DOUBLE_EQ(actual.stop, expected.stop);
  ASSERT_EQ(actual.span.size(), expected.span.size());
  for (size_t i = 0; i < actual.span.size(); ++i) EXPECT_DOUBLE_EQ(actual.span[i], expected.span[i]) << i;
  EXPECT_DOUBLE_EQ(actual.maxStep, expected.maxStep);
  EXPECT_DOUBLE_EQ(actual.initialStep, expected.initialStep);
}

Times inUnit(const Times& t, const std::string& from, const std::string& to) {
  const double f = secondsIn(from) / secondsIn(to);
  return {t.start * f, t.stop * f, {t.span[0] * f, t.span[1] * f, t.span[2] * f}, t.maxStep * f, t.initialStep * f};
}

TEST_F(ConfigsetTimesTest, CopiedOrMovedSetsKeepTheSpanOfTheirTimes) {
  using Bring = std::function<OBInterface*(OBInterface* set, OBInterface* from, OBInterface* into)>;
  struct Way {
    const char* what;
    Bring bring;
  };
  const Way ways[] = {
      {"a copy",
       [this](OBInterface* set, OBInterface*, OBInterface* into) {
         return objectOf(host().call(set, "copyobj", {host().handle(into)}, 1).at(0));
       }},
      {"a move",
       [this](OBInterface* set, OBInterface* from, OBInterface* into) {
         host().call(from, "removeconfigset", {host().handle(set)});
         host().set(into, "ConfigSets", host().handles({defaultSet(into), set}), true);
         return set;
       }},
  };
  const std::pair<const char*, const char*> directions[] = {
      {"minute", "second"}, {"second", "minute"}, {"hour", "minute"}};
  for (const Way& way : ways) {
    for (const auto& [from, to] : directions) {
      SCOPED_TRACE(std::string(way.what) + " from " + from + " into " + to);
      OBInterface* source = modelIn("source", from);
      OBInterface* target = modelIn("target", to);
      OBInterface* set = addSet(source, "run");
      give(set, kGiven);
      host().clearLogs();
      OBInterface* brought = way.bring(set, source, target);
      EXPECT_EQ(text(brought, "TimeUnits"), to);
      expectTimes(timesOf(brought), inUnit(kGiven, from, to));
      const std::vector<std::string> converted = warningsOf("Kestrion:ConfigSetTimesConverted");
      ASSERT_EQ(converted.size(), 1u);
      EXPECT_NE(converted[0].find("'run'"), std::string::npos) << converted[0];
      EXPECT_NE(converted[0].find(std::string("'") + from + "'"), std::string::npos) << converted[0];

      // And back: into a model of the first unit, the set's numbers are
      // the ones first given.
      OBInterface* again = modelIn("again", from);
      OBInterface* back = way.bring(brought, target, again);
      expectTimes(timesOf(back), kGiven);
      for (OBInterface* m : {source, target, again}) host().call(m, "delete");
    }
  }
}

// StopTime counts logs or wall-clock seconds under the other stop-time
// types: it is no model time and keeps its number; the rest still turn.
TEST_F(ConfigsetTimesTest, AStopTimeOfLogsIsNoModelTime) {
  for (const char* type : {"numberOfLogs", "approxWallTime"}) {
    SCOPED_TRACE(type);
    OBInterface* source = modelIn("source", "minute");
    OBInterface* target = modelIn("target", "second");
    OBInterface* set = addSet(source, "run");
    give(set, kGiven);
    host().set(set, "StopTimeType", host().str(type));
    OBInterface* copy = objectOf(host().call(set, "copyobj", {host().handle(target)}, 1).at(0));
    Times expected = inUnit(kGiven, "minute", "second");
    expected.stop = kGiven.stop;
    expectTimes(timesOf(copy), expected);
    host().call(source, "delete");
    host().call(target, "delete");
  }
}

// Nothing turns where nothing changes: a copy within one unit, a set
// restored without a unit of its own (its numbers are the model's), an
// InitialStep left automatic (-1) and a TSpan left empty.
TEST_F(ConfigsetTimesTest, SetsThatNeedNoConversionKeepTheirNumbers) {
  OBInterface* source = modelIn("source", "minute");
  OBInterface* target = modelIn("target", "minute");
  OBInterface* set = addSet(source, "run");
  give(set, kGiven);
  host().clearLogs();
  OBInterface* copy = objectOf(host().call(set, "copyobj", {host().handle(target)}, 1).at(0));
  expectTimes(timesOf(copy), kGiven);
  EXPECT_TRUE(warningsOf("Kestrion:ConfigSetTimesConverted").empty());

  OBInterface* restored = getConfigsetOBClass()->createInstance(OBDatabaseClient::getInternalClient());
  host().own(obkHandleArray(restored));
  restored->releaseReference();
  componentOf(restored)->setName("restored");
  host().set(restored, "StopTime", host().num(30));
  host().set(target, "ConfigSets", host().handles({defaultSet(target), copy, restored}), true);
  EXPECT_EQ(number(restored, "StopTime"), 30.0);
  EXPECT_TRUE(warningsOf("Kestrion:ConfigSetTimesConverted").empty());

  OBInterface* seconds = modelIn("seconds", "second");
  OBInterface* plain = addSet(source, "plain");
  host().set(plain, "StopTime", host().num(3));
  OBInterface* plainCopy = objectOf(host().call(plain, "copyobj", {host().handle(seconds)}, 1).at(0));
  EXPECT_EQ(number(plainCopy, "StopTime"), 180.0);
  OBInterface* ode = optionsOf(plainCopy, "ODESolverOptions");
  EXPECT_EQ(number(ode, "InitialStep"), -1.0);
  EXPECT_TRUE(qxIsEmpty(host().get(ode, "TSpan")));
  EXPECT_TRUE(qxIsEmpty(host().get(ode, "MaxStep")));
  for (OBInterface* m : {source, target, seconds}) host().call(m, "delete");
}

// The conversion says so only when a time changes, and shows its factor
// as the units give it (a millisecond is 1000 microseconds), not as the
// division of their factors rounds it (1000.0000000000001); so does a
// change of the model's time unit.
TEST_F(ConfigsetTimesTest, TheConversionWarnsOnlyOfTimesThatChangeAndShowsItsFactor) {
  struct Row {
    const char* name;
    const char* from;
    const char* to;
    const char* stopTimeType;
    double stop;
    const char* shown;  // the factor the warning shows, or null: no warning
  };
  const Row rows[] = {
      {"every time unset or 0", "minute", "second", "numberOfLogs", 20.0, nullptr},
      {"a stop time of 0", "minute", "second", "simulationTime", 0.0, nullptr},
      {"milliseconds into microseconds", "millisecond", "microsecond", "simulationTime", 3.0, "1000"},
      {"seconds into nanoseconds", "second", "nanosecond", "simulationTime", 3.0, "1000000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OBInterface* source = modelIn("source", row.from);
    OBInterface* target = modelIn("target", row.to);
    OBInterface* set = addSet(source, "run");
    host().set(set, "StopTimeType", host().str(row.stopTimeType));
    host().set(set, "StopTime", host().num(row.stop));
    host().clearLogs();
    OBInterface* copy = objectOf(host().call(set, "copyobj", {host().handle(target)}, 1).at(0));
    const std::vector<std::string> converted = warningsOf("Kestrion:ConfigSetTimesConverted");
    if (!row.shown) {
      EXPECT_TRUE(converted.empty()) << converted.at(0);
      EXPECT_EQ(number(copy, "StopTime"), row.stop);
    } else {
      ASSERT_EQ(converted.size(), 1u);
      EXPECT_NE(converted[0].find(std::string("multiplied by ") + row.shown + ","), std::string::npos)
          << converted[0];
      EXPECT_DOUBLE_EQ(number(copy, "StopTime"), row.stop * std::stod(row.shown));
    }
    host().clearLogs();
    host().set(defaultSet(source), "TimeUnits", host().str(row.to));
    const std::vector<std::string> changed = warningsOf("Kestrion:TimeUnitsChangeModel");
    ASSERT_EQ(changed.size(), 1u);
    if (row.shown) {
      EXPECT_NE(changed[0].find(std::string("one of the old unit is ") + row.shown + " of the new"),
                std::string::npos)
          << changed[0];
    }
    host().call(source, "delete");
    host().call(target, "delete");
  }
}

// A change of the model's time unit, through any set's TimeUnits or a pair
// given to addconfigset, says that every unitless rate constant and every
// set keeps its numbers; the sets' numbers are not converted.
TEST_F(ConfigsetTimesTest, ChangingTheTimeUnitWarnsThatEverySetKeepsItsNumbers) {
  OBInterface* m = model("m");
  OBInterface* other = addSet(m, "other");
  host().set(other, "StopTime", host().num(40));
  host().clearLogs();
  host().set(other, "TimeUnits", host().str("minute"));
  std::vector<std::string> changed = warningsOf("Kestrion:TimeUnitsChangeModel");
  ASSERT_EQ(changed.size(), 1u);
  // One second is 1/60 of a minute.
  for (const char* part : {"'m'", "'second'", "'minute'", " 0.01666666"}) {
    EXPECT_NE(changed[0].find(part), std::string::npos) << part << " in " << changed[0];
  }
  EXPECT_EQ(text(defaultSet(m), "TimeUnits"), "minute");
  EXPECT_EQ(number(other, "StopTime"), 40.0);

  // The same unit again says nothing.
  host().clearLogs();
  host().set(defaultSet(m), "TimeUnits", host().str("minute"));
  EXPECT_TRUE(warningsOf("Kestrion:TimeUnitsChangeModel").empty());

  // A pair to addconfigset: the model's unit changes with the warning, the
  // new set's times are given in it and stand.
  host().clearLogs();
  OBInterface* hourly = objectOf(host().call(m, "addconfigset",
                                             {host().str("hourly"), host().str("TimeUnits"), host().str("hour"),
                                              host().str("StopTime"), host().num(2)},
                                             1)
                                     .at(0));
  changed = warningsOf("Kestrion:TimeUnitsChangeModel");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_NE(changed[0].find("'hour'"), std::string::npos) << changed[0];
  EXPECT_TRUE(warningsOf("Kestrion:ConfigSetTimesConverted").empty());
  EXPECT_EQ(number(hourly, "StopTime"), 2.0);
  EXPECT_EQ(number(other, "StopTime"), 40.0);
  EXPECT_EQ(text(other, "TimeUnits"), "hour");
}

}  // namespace
