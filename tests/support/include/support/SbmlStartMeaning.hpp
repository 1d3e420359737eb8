// What a written SBML file means at the start of a simulation, checked
// against what the engine means then: every kinetic law, rule and event
// assignment of the file, and the symbol value of every species,
// compartment and parameter, evaluated with libSBML's math trees and this
// library's own evaluator (SbmlMeaning.hpp) at the file's own initial state
// (initialAmount or initialConcentration as hasOnlySubstanceUnits says,
// the file's assignment rules applied), must equal the engine's value of
// the same thing at the model's initial numbers; a formula of the model
// the file does not hold must have been left out with a warning that names
// it.  Nothing here reads the file the way the engine does.  Only for
// targets that link libSBML (kelbor_sbml_meaning).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sbmlmeaning {

// A value the engine gives; not stable when a rounding of one ulp in the
// model's numbers moves it beyond the comparison's tolerance (tan near
// pi/2): such a value is not compared.
struct StartValue {
  double value = 0.0;
  bool stable = true;
};

// What the engine means at the start, by the ids the write gives its
// components.
struct EngineStart {
  // Each species' (its number as the model holds it), compartment's and
  // model parameter's value, the model's assignment rules applied.
  std::map<std::string, StartValue> quantities;
  // A formula of the model, where the file holds it:
  //   "rate <reaction id>"               the reaction's kinetic law,
  //   "initial <variable id>"            an initial assignment kept as a rule,
  //   "assignment <variable id>"         a repeated assignment,
  //   "raterule <variable id>"           a rate rule,
  //   "algebraic <n>"                    the n-th algebraic rule (from 1),
  //   "event <event id> <variable id>"   an event assignment,
  //   "trigger <event id>"               an event's trigger (1 or 0).
  // shown: the texts a warning names when the write leaves it out (any one
  // of them will do).  variable: the id whose start the formula gives (an
  // initial or repeated assignment's variable, a rate's reaction), or "";
  // reads: the ids of the quantities and reactions it reads.  A formula
  // may be left out only with a warning that names it and for a reason of
  // a closed list that the file and these declarations show (LeftOutReason
  // in SbmlStartMeaning.cpp: a reaction without species, a formula no SBML
  // math holds or that reads one, a formula that reads its own variable or
  // names a rate the file does not hold, an event assignment to what an
  // assignment rule of the file sets, the rest of an event so left out); never
  // because a value "cannot be evaluated" that evaluation computes.  A
  // formula left out so leaves its variable's start to the file's own
  // number: the start of the variable, and of everything that reads it,
  // is then not compared.
  struct Formula {
    StartValue value;
    std::vector<std::string> shown;
    std::string variable;
    std::vector<std::string> reads;
    // It calls a function with a count of arguments SBML math does not
    // take: no file can hold it.
    bool unwritable = false;
  };
  std::map<std::string, Formula> formulas;
  // Each species' rate of change at the start, in its own units per the
  // model's time, by id: its change by each reaction that changes it
  // (their ids), as the engine's unit conversion has it where a law's
  // units are its species' amounts per time, else the law's number times
  // the stoichiometry.  For every species neither boundary nor constant.
  // A rate is compared through these, and through its value only where
  // the file writes it as it stands (a factor on it is the write's choice
  // of the file's substance).
  // Where the reactions' changes cancel (a sum of terms of opposite
  // signs), the speed is compared within the tolerance of the largest of
  // them (magnitude): its rounding is theirs.
  struct Speed {
    StartValue value;
    std::vector<std::string> reactions;
    double magnitude = 0.0;
  };
  std::map<std::string, Speed> speeds;
  // The reactions whose law's units are an amount per time that no one
  // factor turns into its SI value: the write must name each in a warning
  // (its species then move by its number).
  std::set<std::string> notCarried;
  // Warnings that do not excuse a formula left out (a model whose names
  // all denote components gives no cause for "Kestrion:SBMLNameDoesNotResolve").
  std::set<std::string> noExcuse;
  // The formulas above are only some of the model's: those of the file
  // that are not among them are not looked at.
  bool someFormulas = false;
  // The ids of the reactions built with no reactant and no product (level
  // 2 version 1 holds no such reaction).
  std::set<std::string> reactionsWithoutSpecies;
  // Of those, the ones whose law states no rate (a mass-action law of no
  // reactant): what reads their rate has no value the write can know.
  std::set<std::string> ratesNotStated;
  // The model verified: the written file must then hold no libSBML error
  // of severity error (unit checks left out).
  bool verified = false;
};

// A warning of the write: identifier and text.
using Warning = std::pair<std::string, std::string>;

// Each way the written text differs at the start from what the engine
// means, as a line naming the formula or component, both values and the
// text that shows it; empty when the file means what the engine means.
std::vector<std::string> startMeaningFaults(const std::string& text, const EngineStart& engine,
                                            const std::vector<Warning>& warnings);

}  // namespace sbmlmeaning
