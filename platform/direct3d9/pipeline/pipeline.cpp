#include "platform/direct3d9/pipeline/pipeline.h"

#include "platform/direct3d9/pipeline/clear.h"

namespace scanblur {
namespace pipeline {

struct Pipeline::Impl {
  WorkerPool* pool;
};

Pipeline::Pipeline(WorkerPool* pool) : impl_(new Impl{pool}) {}
Pipeline::~Pipeline() = default;

HRESULT Pipeline::Draw(const DrawDescription&) { return E_NOTIMPL; }

HRESULT Pipeline::Clear(const ClearDescription& clear) { return ClearSurfaces(clear, impl_->pool); }

}  // namespace pipeline
}  // namespace scanblur
