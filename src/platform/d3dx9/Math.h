#pragma once
// The D3DX vectors, planes and matrices, with the functions the renderer
// calls. Matrices are row-major and multiply row vectors (v' = v M), as
// Direct3D's do.

#include "platform/d3d9/D3D9Types.h"

namespace plat::d3d9
{

struct D3DXVECTOR2
{
    float x = 0, y = 0;
};

struct D3DXVECTOR3
{
    float x = 0, y = 0, z = 0;
};

struct D3DXVECTOR4
{
    float x = 0, y = 0, z = 0, w = 0;
};

struct D3DXPLANE
{
    float a = 0, b = 0, c = 0, d = 0;
};

struct D3DXMATRIX : D3DMATRIX
{
    float& operator()(int Row, int Column) { return m[Row][Column]; }
    float operator()(int Row, int Column) const { return m[Row][Column]; }
};

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* Out);
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* Out, const D3DXMATRIX* A, const D3DXMATRIX* B);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* Out, const D3DXMATRIX* M);
// Null when the matrix cannot be inverted; Determinant receives it when asked.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* Out, float* Determinant, const D3DXMATRIX* M);
float D3DXMatrixDeterminant(const D3DXMATRIX* M);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* Out, float X, float Y, float Z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* Out, float X, float Y, float Z);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* Out, float Angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* Out, float Angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* Out, float Angle);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* Out, const D3DXVECTOR3* Eye, const D3DXVECTOR3* At, const D3DXVECTOR3* Up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* Out, float FovY, float Aspect, float Near, float Far);
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* Out, float Width, float Height, float Near, float Far);
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* Out, float Left, float Right, float Bottom, float Top, float Near,
                                       float Far);

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* Out, const D3DXVECTOR3* V, const D3DXMATRIX* M);
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* Out, const D3DXVECTOR3* V, const D3DXMATRIX* M);
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* Out, const D3DXVECTOR3* V, const D3DXMATRIX* M);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* Out, const D3DXVECTOR4* V, const D3DXMATRIX* M);
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* Out, const D3DXVECTOR3* V);
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* Out, const D3DXVECTOR3* A, const D3DXVECTOR3* B);
float D3DXVec3Dot(const D3DXVECTOR3* A, const D3DXVECTOR3* B);
float D3DXVec3Length(const D3DXVECTOR3* V);

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* Out, const D3DXVECTOR3* Point, const D3DXVECTOR3* Normal);
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* Out, const D3DXVECTOR3* A, const D3DXVECTOR3* B, const D3DXVECTOR3* C);
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* Out, const D3DXPLANE* P);
float D3DXPlaneDotCoord(const D3DXPLANE* P, const D3DXVECTOR3* V);
float D3DXPlaneDotNormal(const D3DXPLANE* P, const D3DXVECTOR3* V);
// Transforms a plane by a matrix: the caller passes the inverse transpose of
// the point transform, as with D3DX.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* Out, const D3DXPLANE* P, const D3DXMATRIX* M);

} // namespace plat::d3d9
