// The SBML write checked against the binding: a model written with the
// host's "sbmlwrite" and read back with libSBML alone, each written kinetic
// law, rule and event must name exactly the ids of the components its owner's
// tokens denote (ExpressionBasedComponent::denotes).  Only for targets that
// link libSBML.
#pragma once

#include <string>
#include <vector>

#include "support/ModelInvariant.hpp"

class Kelbor;
class OBInterface;
class TestHost;

namespace kstr::testing {

// Writes the model (not its sub-models) and answers where the file names
// otherwise than the binding:
// - a reaction's kinetic law must name the ids of the components its rate's
//   tokens denote, and no other name;
// - every written rule (its variable and the names of its math) must name
//   the ids of the components the tokens of one of the model's rules denote
//   (each model rule answering for one written rule);
// - an event's trigger must name what its trigger's tokens denote, and
//   each written event assignment what one of its functions' tokens do.
// A kinetic-law parameter named outside its own reaction is written as a
// global copy: its name must be a global parameter of the file that is no
// component's id, with the parameter's value.  Every written rule's and
// event assignment's variable must be a species, compartment or global
// parameter of the file (never a kinetic law's own parameter); a
// compartment of dimensions whose capacity is given, or is the size a rule
// gave (BCompartment::isCapacityFromRule), must be written with a size or
// with a rule of the file that gives it at t=0; and libSBML's check of the
// file (units not checked) must find no error.
// A model the write refuses
// (an error) gives no breach; formulas it leaves out are not looked at.
std::vector<InvariantBreach> checkWriteFollowsBinding(TestHost& host, OBInterface* model);
// The same comparison of a written text with the model.
std::vector<InvariantBreach> writtenBindingBreaches(Kelbor& model, const std::string& text);

}  // namespace kstr::testing
