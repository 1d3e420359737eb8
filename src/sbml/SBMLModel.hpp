// The converter of a whole model: on read it creates the "Model" object and
// imports the SBML model's lists in a fixed order; on write it fills the
// document's model list by list.
#pragma once

#include <vector>

#include "sbml/SBMLComponent.hpp"

namespace kstr::sbml {
class ExportPlan;
}

class KELBOR_API SBMLModel : public SBMLComponent {
 public:
  explicit SBMLModel(Model* model);

  // Creates the model, takes its id (or a new identifier) and name (or the
  // first compartment's name, or the id), then reads unit definitions (of
  // every level, by their meaning) and the units of the model's rates,
  // compartments, function definitions (a
  // warning: they are not read), species, parameters, reactions, rules and
  // events, in that order.  A file of this tool whose species without units
  // are all amounts gives the model the DefaultSpeciesDimension
  // "substance" before its species are read.
  void importElement() override;
  // Writes name, id, notes, annotation, compartments, species, the model's
  // own parameters, active reactions, active rules and active events.
  void exportElement() override;
  // Creates a "Model" object through the application's class; the context
  // holds its handle (one reference, released by the read driver).
  void addToModel() override;

 private:
  Model* model() const;
  void importUnitDefinitions();
  // The active configuration set's TimeUnits become the unit the file's
  // "time" stands for, when the file defines one of time's dimension.
  void takeTimeUnits();
  void importFunctionDefinitions();
  void importSpeciesDimension();
  void importSpecies();
  void importParameters();
  void importReactions();
  void importRules();
  void importEvents();
  // The compartments and species, found in one walk of the model's tree.
  void exportCompartmentsAndSpecies();
  void exportParameters();
  // The reactions, rules and events the plan holds, in its order.
  void exportReactions(kstr::sbml::ExportPlan& plan);
  void exportRules(kstr::sbml::ExportPlan& plan);
  void exportEvents(kstr::sbml::ExportPlan& plan);
};
