#pragma once
// The script members of DocumentFile that start asynchronous work, signing
// and conversion: `signAsync` settles a promise through a promise closure,
// `convert` starts the conversion and returns nothing.
#include <string>

#include "client/v8/call_context.h"
#include "client/v8/js_object.h"
#include "common/interfaced_object.h"
#include "rtl/variant.h"

namespace orv {

class TDocumentFile;
class Tv8Context;

// Holds one promise resolver and offers the two callbacks of a native
// operation: success resolves the promise with undefined, an error rejects
// it with the error's text. The first of them settles the promise and drops
// the resolver; later calls do nothing.
class TDocumentFilePromiseClosure : public TInterfacedObject {
 public:
  explicit TDocumentFilePromiseClosure(Tv8Context& context);

  RefPtr<Tv8Promise> Promise() const { return fPromise; }
  TSuccessCallback<void> OnSuccess();
  TErrorCallback OnError();
  // Rejects with the message unless the promise is settled already.
  void Reject(const std::string& message);

 private:
  RefPtr<Tv8PromiseResolver> fResolver;
  RefPtr<Tv8Promise> fPromise;
};

class TDocumentFileSigningJS {
 public:
  // Signs the file with the certificate record; the promise settles when
  // the signer reports back. A start failure of the general error class
  // rejects the promise with its message; anything else passes on.
  static RefPtr<Tv8Promise> _sign(Tv8Context& context, TDocumentFile& file,
                                  const Variant& certificate);
  // Starts the conversion of the file into the format at the path. A start
  // failure raises; a later failure goes to the session's error callback
  // (else the log).
  static void _convert(Tv8Context& context, TDocumentFile& file, const std::string& toFormat,
                       const std::string& outputPath);
};

}  // namespace orv
