! Reads the direct-access file that the legacy write routines produce (records of two
! integers, three doubles and four characters, 36 bytes) and lists its records.
! Build and run: gfortran read_direct_access.f90 -o /tmp/readback && /tmp/readback
program read_direct_access
  implicit none
  integer :: rec, k(2), ios, j
  double precision :: d(3)
  character(len=4) :: c
  open(10, file='direct_access.bin', access='direct', form='unformatted', recl=36, status='old')
  do rec = 1, 4
    read(10, rec=rec, iostat=ios) k, d, c
    if (ios /= 0) then
      write(*, '(a,i2,a)') 'record', rec, ': none'
      cycle
    end if
    write(*, '(a,i2,a,2i8,3es12.4,4i4)') 'record', rec, ':', k, d, (ichar(c(j:j)), j = 1, 4)
  end do
  close(10)
end program read_direct_access
