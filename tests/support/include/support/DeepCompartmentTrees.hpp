// Compartment trees as deep as the read admits, for the tests of every
// path a model travels at that depth (the engine through the test host and
// the `kestrion` command): the file that holds one, what every path must
// keep of it, and what a written document holds of it as libSBML reads it.
#pragma once

#include <sbml/SBMLTypes.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kstr::testing {

// A model's compartment tree with its species and reactions, as a file
// gives it and as every path is expected to keep it.
struct Tree {
  std::vector<std::string> compartments;
  std::vector<long> outside;  // the place of each compartment's owner, -1 for none
  std::vector<std::pair<std::string, size_t>> species;  // name, place of its compartment
  // name, reactant, product (each reaction moves one species to another)
  std::vector<std::array<std::string, 3>> reactions;

  size_t add(const std::string& name, long owner) {
    compartments.push_back(name);
    outside.push_back(owner);
    return compartments.size() - 1;
  }

  // An SBML level 2 version 1 document of the tree, model id "m".
  std::string sbml() const {
    std::ostringstream lists;
    lists << "<listOfCompartments>\n";
    for (size_t i = 0; i < compartments.size(); ++i) {
      lists << "<compartment id=\"" << compartments[i] << "\" size=\"1\"";
      if (outside[i] >= 0) lists << " outside=\"" << compartments[static_cast<size_t>(outside[i])] << "\"";
      lists << "/>\n";
    }
    lists << "</listOfCompartments>\n<listOfSpecies>\n";
    for (const auto& [name, at] : species) {
      lists << "<species id=\"" << name << "\" compartment=\"" << compartments[at] << "\" initialAmount=\"1\"/>\n";
    }
    lists << "</listOfSpecies>\n<listOfReactions>\n";
    for (const auto& [name, from, to] : reactions) {
      lists << "<reaction id=\"" << name << "\" name=\"" << name << "\" reversible=\"false\"><listOfReactants><speciesReference species=\""
            << from << "\"/></listOfReactants><listOfProducts><speciesReference species=\"" << to
            << "\"/></listOfProducts></reaction>\n";
    }
    lists << "</listOfReactions>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<sbml xmlns=\"http://www.sbml.org/sbml/level2\" level=\"2\" version=\"1\">\n<model id=\"m\">\n" +
           lists.str() + "</model>\n</sbml>\n";
  }

  // Each compartment's name with its owner's ("" for none), each species'
  // name with its compartment's: the facts every path must keep.
  std::map<std::string, std::string> owners() const {
    std::map<std::string, std::string> out;
    for (size_t i = 0; i < compartments.size(); ++i) {
      out[compartments[i]] = outside[i] < 0 ? "" : compartments[static_cast<size_t>(outside[i])];
    }
    for (const auto& [name, at] : species) out["species " + name] = compartments[at];
    return out;
  }

  // Each reaction's net change of each species it moves.
  std::map<std::pair<std::string, std::string>, double> nets() const {
    std::map<std::pair<std::string, std::string>, double> out;
    for (const auto& [name, from, to] : reactions) {
      out[{from, name}] = -1;
      out[{to, name}] = 1;
    }
    return out;
  }
};

// The compartments of a tree: 100,000.  The sanitizers' build, whose run
// is about finding faults of memory on these paths and runs them some thirty
// times slower, takes 10,000 (a depth the walks would still overflow a
// thread's stack with had they recursed, but not the whole suite's time).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kDeepTreeSize = 10000;
#else
inline constexpr long kDeepTreeSize = 100000;
#endif

// n compartments, each outside the one before; a species in the deepest
// and one in the top, and a reaction from the deepest to the top.
inline Tree chain(long n = kDeepTreeSize) {
  Tree tree;
  for (long i = 0; i < n; ++i) tree.add("c" + std::to_string(i), i - 1);
  tree.species = {{"deep", static_cast<size_t>(n - 1)}, {"top", 0}};
  tree.reactions = {{"r", "deep", "top"}};
  return tree;
}

// n compartments (a multiple of 10): a chain n/2 deep, 2n/5 compartments
// side by side in its deepest one, and n/10 more each in every fifth of the
// chain; species in the deepest, in the last of the wide ones, in the last
// side one and in the top, and reactions between them.
inline Tree wideAndDeep(long n = kDeepTreeSize) {
  Tree tree;
  const long spine = n / 2;
  for (long i = 0; i < spine; ++i) tree.add("c" + std::to_string(i), i - 1);
  for (long i = 0; i < 2 * n / 5; ++i) tree.add("w" + std::to_string(i), spine - 1);
  for (long i = 0; i < n / 10; ++i) tree.add("b" + std::to_string(i), 5 * i);
  tree.species = {{"deep", static_cast<size_t>(spine - 1)}, {"wide", static_cast<size_t>(spine + 2 * n / 5 - 1)},
                  {"side", tree.compartments.size() - 1}, {"top", 0}};
  tree.reactions = {{"r1", "deep", "wide"}, {"r2", "side", "top"}, {"r3", "top", "deep"}};
  return tree;
}

// The compartments and species of a written document, as Tree::owners
// gives them (libSBML's read, by the names the write gives).
inline std::map<std::string, std::string> writtenOwners(const std::string& text) {
  std::unique_ptr<SBMLDocument> document(readSBMLFromString(text.c_str()));
  std::map<std::string, std::string> out;
  const Model* model = document ? document->getModel() : nullptr;
  if (!model) return out;
  std::map<std::string, std::string> nameOf;
  for (unsigned i = 0; i < model->getNumCompartments(); ++i) {
    nameOf[model->getCompartment(i)->getId()] = model->getCompartment(i)->getName();
  }
  for (unsigned i = 0; i < model->getNumCompartments(); ++i) {
    const Compartment* c = model->getCompartment(i);
    out[c->getName()] = c->isSetOutside() ? nameOf[c->getOutside()] : "";
  }
  for (unsigned i = 0; i < model->getNumSpecies(); ++i) {
    out["species " + model->getSpecies(i)->getName()] = nameOf[model->getSpecies(i)->getCompartment()];
  }
  return out;
}

inline std::string shown(const std::string& text) { return "'" + text + "'"; }
inline std::string shown(const std::pair<std::string, std::string>& pair) { return shown(pair.first) + "/" + shown(pair.second); }
inline std::string shown(double value) { return std::to_string(value); }

// The first difference between two maps of facts, or "same".
template <class Map>
std::string firstDifference(const Map& expected, const Map& actual) {
  if (expected == actual) return "same";
  std::string out = std::to_string(expected.size()) + " expected, " + std::to_string(actual.size()) + " found";
  for (const auto& [key, value] : expected) {
    auto found = actual.find(key);
    if (found == actual.end()) return out + "; no " + shown(key);
    if (found->second != value) return out + "; " + shown(key) + " is " + shown(found->second) + ", not " + shown(value);
  }
  for (const auto& [key, value] : actual) {
    if (!expected.count(key)) return out + "; " + shown(key) + " too";
  }
  return out;
}

}  // namespace kstr::testing
