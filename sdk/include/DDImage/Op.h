// SPDX-License-Identifier: Apache-2.0
// The base of every operator: registration, storage, the panel and the virtual operations
// that all operators share.
#ifndef DDIMAGE_OP_H
#define DDIMAGE_OP_H

#include <stddef.h>

#include <string>
#include <vector>

#include "Knobs.h"

namespace DD {
namespace Image {

class Iop;

/// The host's handle of a node; operators pass it on and never look into it.
class DDImage_API Node {
 public:
  explicit Node(const char* name = "") : name_(name) {}
  const char* name() const { return name_.c_str(); }

 private:
  std::string name_;
};

class DDImage_API Op {
 public:
  /// The registration of a node class. Constructing one (statically, as a module loads)
  /// stamps it with the SDK's build and adds it to the registry that hosts read. The stamp is
  /// made here, in the module, so that a host can tell which SDK the module was built for.
  class DDImage_API Description {
   public:
    typedef Iop* (*Constructor)(Node* node);

    Description(const char* n, const char* l, Constructor c)
        : name(n), label(l), constructor(c), compiled(kDDImageCompiled) {
      add(this);
    }

    const char* name;
    const char* label;
    Constructor constructor;
    const char* compiled;  ///< build date and SDK version

    /// Every description registered so far, in registration order.
    static const std::vector<const Description*>& registry();
    /// The registered description of that class name, or null.
    static const Description* find(const char* name);

   private:
    static void add(const Description* d);
  };

  explicit Op(Node* node);
  virtual void _validate(bool for_real);
  virtual void knobs(Knob_Closure& f);
  /// Called after the host stored a new value into the field of k; the result is the host's.
  virtual int knob_changed(Knob* k);
  virtual ~Op();
  virtual const char* node_help() const;
  virtual const char* Class() const = 0;

  /// All storage of operators and their wrappers comes from here.
  static void* operator new(size_t size);
  static void operator delete(void* p);

  Node* node() const { return node_; }

  /// This operator's knob of that name (also when a wrapper declared the panel), or null.
  Knob* knob(const char* name) const;

  /// Host side: makes a fresh panel by calling knobs(), and keeps it as this operator's.
  Knob_Closure& make_panel();
  /// Host side: the panel made last, or null.
  Knob_Closure* panel() const { return panel_; }

  /// The operator whose panel also serves this one (the wrapper around it).
  void set_panel_owner(const Op* owner) { panel_owner_ = owner; }

 private:
  Op(const Op&);
  Op& operator=(const Op&);

  Node* node_;
  Knob_Closure* panel_;
  const Op* panel_owner_;
};

}  // namespace Image
}  // namespace DD

#endif
